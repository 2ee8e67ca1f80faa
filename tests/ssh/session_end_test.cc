// Connections to the trap account that end by themselves, with the real
// sshd: a connection that opens no session; and the bounds on sessions per
// connection and on unauthenticated connections from one address. The
// sessions that end on the login shell's clock are in clock_test.cc.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

using e2e::terminal_run;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The block's times, as the deployment guide gives them.
constexpr seconds unused_connection_timeout{10};
constexpr int per_source_max_startups = 4;
// How much later than its due time an end may come on a loaded machine.
constexpr seconds guard{25};

seconds since(steady_clock::time_point start) {
  return std::chrono::duration_cast<seconds>(steady_clock::now() - start);
}

TEST_F(ssh_trap, a_connection_that_opens_no_session_is_closed) {
  auto start = steady_clock::now();
  terminal_run client(client_on_a_terminal({"-N", "trap"}));
  int wait_status = client.wait_for_exit();
  seconds took = since(start);
  EXPECT_NE(exit_status(wait_status), 0);
  EXPECT_GE(took, unused_connection_timeout);
  EXPECT_LE(took, unused_connection_timeout + guard);
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

TEST_F(ssh_trap, a_connection_holds_one_session_only) {
  const std::string control = "ControlPath=" + host_->directory() + "/control";
  terminal_run first(
      client_on_a_terminal({"-tt", "-o", "ControlMaster=yes", "-o", control, "trap"}));
  e2e::wait_for_first_screen(first);
  ASSERT_FALSE(HasFatalFailure());
  // A second session over the first's connection is refused; the client
  // then makes a connection of its own, which meets the login screen.
  terminal_run second(client_on_a_terminal({"-tt", "-o", control, "trap"}));
  e2e::wait_for_first_screen(second);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(second.output().find("Session open refused by peer"), std::string::npos)
      << second.output();
  // The first goes on as it was.
  e2e::refuse(first, "hunter2");
}

// What sshd says first on a connection, or "" if it closes it unsaid.
std::string greeting(int fd) {
  std::array<char, 256> got{};
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, 30000) != 1) return "(nothing within 30 s)";
  ssize_t size = read(fd, got.data(), got.size());
  return size > 0 ? std::string(got.data(), static_cast<std::size_t>(size)) : std::string();
}

TEST_F(ssh_trap, unauthenticated_connections_from_one_address_are_bounded) {
  std::vector<std::unique_ptr<fd_closer>> held;
  for (int i = 0; i < per_source_max_startups; ++i) {
    held.push_back(std::make_unique<fd_closer>(connect_to_loopback(host_->port())));
    ASSERT_TRUE(greeting(held.back()->get()).starts_with("SSH-2.0-")) << i;
  }
  // sshd says why and closes it, before any greeting of its protocol.
  fd_closer one_more(connect_to_loopback(host_->port()));
  std::string past_the_bound = greeting(one_more.get());
  EXPECT_FALSE(past_the_bound.starts_with("SSH-")) << past_the_bound;
  // Once one of them goes, another may come.
  held.pop_back();
  EXPECT_TRUE(wait_until([&] {
    fd_closer again(connect_to_loopback(host_->port()));
    return greeting(again.get()).starts_with("SSH-2.0-");
  }));
}

}  // namespace
}  // namespace trevallion::ssh
