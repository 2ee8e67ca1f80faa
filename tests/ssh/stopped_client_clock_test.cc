// A client that stops answering without closing its connection (a network
// gone, a laptop asleep), made here by stopping the ssh client with
// SIGSTOP: its kernel still acknowledges TCP, so only sshd's own checks
// (ClientAliveInterval, ClientAliveCountMax in the guide's block) can tell.
// The real sshd must let it go, with both of its processes for the
// connection, within the bound the deployment guide states.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "login_screens.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The deployment guide's bound on a client that stops answering.
constexpr seconds stated_bound{45};
// How much later a loaded machine may let it go; still short of the login
// shell's idle limit, after which only sshd's processes would be left.
constexpr seconds margin{10};

// What /proc/PID/stat says of a process: its parent and its start time, so
// that a pid taken again by another process is not taken for it.
struct process_stamp {
  pid_t pid = -1;
  pid_t parent = -1;
  unsigned long long started = 0;
};

process_stamp stamp_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  process_stamp stamp{pid};
  // Fields 3 on: state, ppid, ..., field 22 the start time.
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 4) stamp.parent = std::stoi(field);
    if (number == 22) stamp.started = std::stoull(field);
  }
  return stamp;
}

bool still_runs(const process_stamp& process) {
  process_stamp now = stamp_of(process.pid);
  return now.pid > 0 && now.started == process.started;
}

bool is_stopped(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("State:")) return line.find('T') != std::string::npos;
  return false;
}

// sshd's process for the session, which runs as the account, or none.
process_stamp account_sshd(uid_t account) {
  for (pid_t pid : processes_of(account)) {
    std::error_code unreadable;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable) == "/usr/sbin/sshd")
      return stamp_of(pid);
  }
  return {};
}

TEST_F(ssh_trap, a_stopped_client_is_let_go_within_the_guides_bound) {
  e2e::terminal_run client(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(client);
  ASSERT_FALSE(HasFatalFailure());
  // sshd's two processes for the connection: the account's, and root's
  // monitor above it.
  process_stamp session = account_sshd(host_->uid());
  ASSERT_GT(session.pid, 0) << "no sshd process of the account";
  process_stamp monitor = stamp_of(session.parent);
  ASSERT_GT(monitor.pid, 0);

  ASSERT_EQ(kill(client.pid(), SIGSTOP), 0);
  ASSERT_TRUE(wait_until([&] { return is_stopped(client.pid()); }));
  auto stopped = steady_clock::now();
  bool let_go = wait_until([&] { return !still_runs(session) && !still_runs(monitor); },
                           stated_bound + margin);
  seconds took = std::chrono::duration_cast<seconds>(steady_clock::now() - stopped);
  kill(client.pid(), SIGKILL);
  EXPECT_TRUE(let_go) << "sshd still holds the connection after " << took.count() << " s";
  EXPECT_LE(took, stated_bound + margin);
  EXPECT_NE(host_->sshd_log().find("Timeout, client not responding"), std::string::npos)
      << "ended by something other than sshd's checks";
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

}  // namespace
}  // namespace trevallion::ssh
