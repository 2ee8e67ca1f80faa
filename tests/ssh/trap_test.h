#pragma once

// What the ssh trap's tests share: the account and sshd of the deployment
// guide for each test, clients on a terminal or through pipes, and what the
// account's login shell answers.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "trap_host.h"

namespace trevallion::ssh {

/// The lines the login shell writes, as the deployment guide gives them.
inline const std::string no_command_line = "trevallion-shell: this account runs no commands\n";
inline const std::string no_terminal_line =
    "trevallion-shell: this login needs a terminal: ssh -t\n";
inline const std::string timed_out_text = "Login timed out after 60 seconds.";

/// The exit code of a helper process whose code is an errno value, or -1.
int exit_status(int wait_status);

using e2e::process_status;

/// Waits until `done` holds, asking every 20 ms; false if it still does not
/// after `limit`.
bool wait_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30));

class fd_closer {
 public:
  explicit fd_closer(int fd) : fd_(fd) {}
  ~fd_closer();
  fd_closer(const fd_closer&) = delete;
  fd_closer& operator=(const fd_closer&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

/// 127.0.0.1:`port`.
sockaddr_in loopback_address(int port);

/// A connection to 127.0.0.1:`port`, or -1 if nothing listens there.
int connect_to_loopback(int port);

class ssh_trap : public ::testing::Test {
 protected:
  void SetUp() override;
  /// The login shell the account is given: the one installed.
  virtual std::string shell_under_test() const { return TREVALLION_SHELL; }
  void TearDown() override;

  /// `argv` on a terminal of its own, as root unless `user` says otherwise,
  /// with the account's processes as the run's further ones: its waits end
  /// once the program rests, also where it runs outside the terminal's
  /// session (under sshd, or `login`).
  e2e::terminal_setup on_a_terminal(const std::vector<std::string>& argv) const;
  /// The ssh client with `arguments`, on a terminal.
  e2e::terminal_setup client_on_a_terminal(const std::vector<std::string>& arguments) const;

  /// Whether a process of the account runs the program.
  bool program_runs() const;
  /// Whether the account has no process left.
  bool nothing_left() const { return processes_of(host_->uid()).empty(); }

  /// A folder of the test's that the account may write to.
  std::string writable_folder() const;

  std::vector<std::string> block_;
  std::unique_ptr<trap_host> host_;
};

/// The trap with the test build of the login shell, whose bounds are short
/// enough to wait out.
class quick_ssh_trap : public ssh_trap {
 protected:
  std::string shell_under_test() const override { return TREVALLION_QUICK_SHELL; }
};

/// The test build's bounds (trevallion-shell-quick), as the tests know them.
inline constexpr std::chrono::seconds quick_idle_limit{10};
inline constexpr std::chrono::seconds quick_whole_time{40};
inline constexpr int quick_slots = 4;
inline const std::string quick_timed_out_text = "Login timed out after 10 seconds.";
inline const std::string quick_closed_text = "Session closed after 40 seconds.";
inline const std::string quick_all_slots_held_line =
    "trevallion-shell: 4 sessions of this account are open already; try again later";

}  // namespace trevallion::ssh
