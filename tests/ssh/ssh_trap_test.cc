// The deployment guide's ssh trap account, with Debian's OpenSSH server and client on
// 127.0.0.1: a login with a terminal meets the login screen and nothing
// before it; a login without one, a command, a file copy or a forwarding
// gets nothing of the program; a client that goes away takes it along.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"
#include "trap_host.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;
using e2e::piped_run;
using e2e::program_command;
using e2e::terminal_run;
using e2e::terminal_setup;

// The lines of text in the machine's motd, which a login that is not
// quiet is shown first.
std::vector<std::string> motd_lines() {
  std::vector<std::string> lines;
  std::ifstream motd("/etc/motd");
  for (std::string line; std::getline(motd, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  return lines;
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own casts

// A listening socket on 127.0.0.1; its port in `port`.
int listen_on_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address = loopback_address(0);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(fd, 8) != 0)
    throw std::runtime_error("listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)

enum class ending { exit_keyword, end_of_input };

struct terminal_login {
  std::vector<std::string> arguments;
  ending how;
};

// Every login after the first comes after one that sshd recorded, whose
// time a login that is not quiet is shown.
TEST_F(ssh_trap, a_login_on_a_terminal_meets_the_login_screen_and_nothing_before_it) {
  // clang-format off
  const std::vector<terminal_login> logins = {
      {{"-tt", "trap"}, ending::exit_keyword},
      {{"-tt", "trap"}, ending::end_of_input},
      {{"trap"}, ending::exit_keyword},  // from a terminal, ssh asks for one itself
  };
  // clang-format on
  for (const terminal_login& login : logins) {
    SCOPED_TRACE(::testing::PrintToString(login.arguments));
    terminal_run run(client_on_a_terminal(login.arguments));
    e2e::wait_for_first_screen(run);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.output().substr(0, run.output().find('\x1b')), "")
        << "written before the program's first screen";
    EXPECT_TRUE(run.shown().history().empty());
    EXPECT_EQ(run.output().find("Last login"), std::string::npos);
    for (const std::string& line : motd_lines())
      EXPECT_EQ(run.output().find(line), std::string::npos) << line;

    e2e::refuse(run, "hunter2");
    ASSERT_FALSE(HasFatalFailure());
    if (login.how == ending::exit_keyword) {
      e2e::reach_the_pause(run);
      ASSERT_FALSE(HasFatalFailure());
      run.type("x");
    } else {
      run.type("\x04");
    }
    EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  }
  piped_run lastlog =
      e2e::run_piped(program_command{{"/usr/bin/lastlog", "-u", host_->user()}, {}}, "");
  EXPECT_NE(lastlog.output.find("127.0.0.1"), std::string::npos)
      << "sshd recorded no login to show:\n"
      << lastlog.output;
}

struct piped_login {
  std::vector<std::string> arguments;
  std::string input;
};

// sshd runs its forced command instead of the client's, so every one of
// these meets the login shell with no command of the client's, and without
// a terminal.
TEST_F(ssh_trap, without_a_terminal_the_client_gets_one_line_and_status_1) {
  // clang-format off
  const std::vector<piped_login> logins = {
      {{"-T", "trap"}, "hunter2\nkwint\nx"},
      {{"trap"}, "hunter2\nkwint\nx"},  // input from a pipe: ssh asks for no terminal
      {{"-T", "trap"}, ""},
      {{"trap", "ls", "/"}, ""},
      {{"trap", "echo ran; exit 0"}, ""},
      {{"-T", "trap", "/bin/sh"}, "echo ran\n"},
  };
  // clang-format on
  for (const piped_login& login : logins) {
    SCOPED_TRACE(::testing::PrintToString(login.arguments));
    piped_run run =
        e2e::run_piped(program_command{host_->client("ssh", login.arguments), {}}, login.input);
    EXPECT_EQ(run.status(), process_status::exited(1));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, no_terminal_line);
  }
}

struct file_copy {
  std::string tool;
  std::vector<std::string> arguments;
  std::string input;
  std::string target;  // what the copy would have made
};

TEST_F(ssh_trap, scp_and_sftp_copy_nothing) {
  // A copy could land there.
  const std::string drop = writable_folder();
  const std::string sent = host_->directory() + "/sent";
  std::ofstream(sent) << "what a copy carries\n";
  const std::string fetched = host_->directory() + "/fetched";
  // clang-format off
  const std::vector<file_copy> copies = {
      {"scp", {sent, "trap:" + drop + "/by-scp"}, "", drop + "/by-scp"},
      {"scp", {"-O", sent, "trap:" + drop + "/by-scp-O"}, "", drop + "/by-scp-O"},
      {"scp", {"trap:" + sent, fetched}, "", fetched},
      {"sftp", {"-b", "-", "trap"}, "put " + sent + " " + drop + "/by-sftp\n", drop + "/by-sftp"},
      {"sftp", {"-b", "-", "trap"}, "get " + sent + " " + fetched + "\n", fetched},
  };
  // clang-format on
  for (const file_copy& copy : copies) {
    SCOPED_TRACE(copy.tool + " " + ::testing::PrintToString(copy.arguments));
    piped_run run =
        e2e::run_piped(program_command{host_->client(copy.tool, copy.arguments), {}}, copy.input);
    EXPECT_NE(run.status(), process_status::exited(0));
    EXPECT_FALSE(fs::exists(copy.target));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors.find("Received message too long"), std::string::npos) << run.errors;
  }
}

// A port on 127.0.0.1 that greets whoever reaches it, and counts them.
class greeter {
 public:
  static constexpr std::string_view greeting = "reached\n";

  greeter() : listener_(listen_on_loopback(port_)), answering_([this] { answer(); }) {}
  ~greeter() {
    stopping_ = true;
    answering_.join();
  }
  greeter(const greeter&) = delete;
  greeter& operator=(const greeter&) = delete;

  int port() const { return port_; }
  int reached() const { return reached_; }

 private:
  void answer() {
    while (!stopping_) {
      pollfd waiting{listener_.get(), POLLIN, 0};
      if (poll(&waiting, 1, 20) != 1) continue;
      int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++reached_;
      fd_closer connection(fd);
      if (write(connection.get(), greeting.data(), greeting.size()) < 0) continue;
    }
  }

  int port_ = 0;
  fd_closer listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> reached_ = 0;
  std::thread answering_;
};

// All that comes from `fd` until it ends, or until it has been quiet for
// longer than any answer takes.
std::string read_to_end(int fd) {
  std::string got;
  std::array<char, 256> chunk{};
  for (pollfd waiting{fd, POLLIN, 0}; poll(&waiting, 1, 30000) == 1;) {
    ssize_t size = read(fd, chunk.data(), chunk.size());
    if (size <= 0) return got;
    got.append(chunk.data(), static_cast<std::size_t>(size));
  }
  return got + "(no end)";
}

// Waits until the client listens on `port`, once the server has let it in.
int connect_through(int port, const terminal_run& client) {
  int fd = -1;
  EXPECT_TRUE(wait_until([&] { return (fd = connect_to_loopback(port)) >= 0; })) << client.output();
  return fd;
}

TEST_F(ssh_trap, a_local_forward_carries_nothing) {
  greeter target;
  int local_port = free_port();
  terminal_run forward(client_on_a_terminal(
      {"-N", "-L", std::to_string(local_port) + ":127.0.0.1:" + std::to_string(target.port()),
       "trap"}));
  fd_closer through(connect_through(local_port, forward));
  ASSERT_GE(through.get(), 0);
  EXPECT_EQ(read_to_end(through.get()), "");
  EXPECT_EQ(target.reached(), 0);
}

TEST_F(ssh_trap, a_dynamic_forward_carries_nothing) {
  greeter target;
  int socks_port = free_port();
  terminal_run forward(client_on_a_terminal({"-N", "-D", std::to_string(socks_port), "trap"}));
  fd_closer through(connect_through(socks_port, forward));
  ASSERT_GE(through.get(), 0);
  // SOCKS 5 (RFC 1928): no authentication, then a connection to the target.
  const std::array<unsigned char, 13> request{5,
                                              1,
                                              0,
                                              5,
                                              1,
                                              0,
                                              1,
                                              127,
                                              0,
                                              0,
                                              1,
                                              static_cast<unsigned char>(target.port() >> 8),
                                              static_cast<unsigned char>(target.port() & 0xff)};
  ASSERT_EQ(write(through.get(), request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  std::string answer = read_to_end(through.get());
  EXPECT_EQ(answer.find(greeter::greeting), std::string::npos) << answer;
  EXPECT_EQ(target.reached(), 0);
}

TEST_F(ssh_trap, a_forward_to_standard_input_and_output_carries_nothing) {
  greeter target;
  piped_run run = e2e::run_piped(
      program_command{
          host_->client("ssh", {"-W", "127.0.0.1:" + std::to_string(target.port()), "trap"}), {}},
      "");
  EXPECT_NE(run.status(), process_status::exited(0));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(target.reached(), 0);
}

TEST_F(ssh_trap, a_remote_forward_is_refused) {
  greeter target;
  terminal_run forward(client_on_a_terminal(
      {"-N", "-o", "ExitOnForwardFailure=yes", "-R",
       std::to_string(free_port()) + ":127.0.0.1:" + std::to_string(target.port()), "trap"}));
  EXPECT_EQ(forward.wait_for_exit(), process_status::exited(255));
  EXPECT_NE(forward.output().find("remote port forwarding failed"), std::string::npos)
      << forward.output();
}

TEST_F(ssh_trap, a_client_killed_mid_burst_leaves_no_process_behind) {
  terminal_run run(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  // The first line's burst is short; the second's, at the program's pace,
  // takes most of a second.
  e2e::refuse(run, "first");
  ASSERT_FALSE(HasFatalFailure());
  std::size_t mark = run.mark();
  run.type("second\r");
  ASSERT_TRUE(run.wait_for([&](const e2e::screen&) { return run.output().size() > mark + 2000; }));
  ASSERT_TRUE(program_runs());
  kill(run.pid(), SIGKILL);
  run.wait_for_exit();
  EXPECT_TRUE(wait_until([&] { return processes_of(host_->uid()).empty(); }))
      << processes_of(host_->uid()).size() << " processes of the account are left";
}

// Under sshd, at the first screen, the login shell and the program each
// run under a seccomp filter of their own, with no new privileges.
TEST_F(ssh_trap, the_shell_and_the_program_run_confined) {
  terminal_run run(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> seen;
  for (pid_t pid : processes_of(host_->uid())) {
    std::string command = e2e::read_stat(pid).command;
    // sshd's own process for the session runs as the account too.
    if (command != "trevallion" && command != "trevallion-shel") continue;
    seen.push_back(command);
    EXPECT_EQ(e2e::proc_line(pid, "status", "Seccomp:"), "Seccomp:\t2") << command;
    EXPECT_EQ(e2e::proc_line(pid, "status", "NoNewPrivs:"), "NoNewPrivs:\t1") << command;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"trevallion", "trevallion-shel"}));
  run.type("\x04");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

std::string rows_of(const e2e::screen& s) {
  std::string rows;
  for (int row = 0; row < s.rows(); ++row) rows += s.row(row) + "\n";
  return rows;
}

// Under sshd the program leads a session of its own, where no stop can
// happen: Ctrl-Z leaves the prompt as a login prompt would, with nothing
// typed on it, and what was typed before it is dropped.
TEST_F(ssh_trap, ctrl_z_at_the_prompt_leaves_the_prompt_and_typing_goes_on) {
  terminal_run run(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  run.type("secr3t");
  ASSERT_TRUE(run.wait_for_row(5, e2e::prompt_with("secr3t")));
  std::size_t mark = run.mark();
  run.type("\x1a");
  EXPECT_TRUE(run.wait_for([&](const e2e::screen& s) {
    bool typed_shows = false;
    for (int row = 0; row < s.rows(); ++row)
      typed_shows |= s.row(row).find("secr3t") != std::string::npos;
    return run.mark() > mark && !typed_shows && s.row(s.cursor_row()) == e2e::texts().prompt_row &&
           s.cursor_column() == e2e::texts().prompt_column;
  })) << "the screen after Ctrl-Z:\n"
      << rows_of(run.shown());
  e2e::reach_the_pause(run);
  ASSERT_FALSE(HasFatalFailure()) << rows_of(run.shown());
  run.type("x");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

}  // namespace
}  // namespace trevallion::ssh
