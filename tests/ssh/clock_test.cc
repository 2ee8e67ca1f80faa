// Sessions of the trap account left idle, with the real sshd: they end
// after the login shell's idle minute. Tests that only wait for a real
// clock, built into a binary of their own (label "clock"), so that the
// runs that repeat the end-to-end tests can leave them out.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "login_screens.h"
#include "trap_test.h"

namespace trevallion::ssh {
namespace {

using e2e::terminal_run;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The login shell's idle limit, as the deployment guide gives it.
constexpr seconds idle_limit{60};
// How much later than its due time an end may come on a loaded machine.
constexpr seconds guard{25};

seconds since(steady_clock::time_point start) {
  return std::chrono::duration_cast<seconds>(steady_clock::now() - start);
}

// Waits, longer than any idle limit, until `text` has been written beyond
// `mark`.
bool shows_after(terminal_run& run, std::size_t mark, const std::string& text) {
  return run.wait_for(
      [&](const e2e::screen&) { return run.output().find(text, mark) != std::string::npos; },
      idle_limit * 2);
}

// The row the cursor stands on.
std::string cursor_row(const e2e::screen& s) { return s.row(s.cursor_row()); }

// Nothing typed since the first screen: the session ends after the idle
// limit, never sooner, with a line as a login prompt's, and the terminal as
// it was.
TEST_F(ssh_trap, a_session_left_at_the_prompt_ends_after_a_minute) {
  auto start = steady_clock::now();
  terminal_run client(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(client);
  ASSERT_FALSE(HasFatalFailure());
  std::size_t mark = client.mark();
  ASSERT_TRUE(shows_after(client, mark, timed_out_text)) << client.output().substr(mark);
  seconds took = since(start);
  EXPECT_GE(took, idle_limit);
  EXPECT_LE(took, idle_limit + guard);
  EXPECT_EQ(exit_status(client.wait_for_exit()), 1);
  EXPECT_TRUE(e2e::same_settings(client.settings(), client.settings_before()));
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

// On a terminal that outlives the session (su on a console), the idle
// limit counts from the last line typed, and the terminal keeps its
// settings.
TEST_F(ssh_trap, the_idle_limit_counts_from_the_last_line_typed) {
  terminal_run run(on_a_terminal({"/bin/su", "-", host_->user()}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(idle_limit * 2 / 3);
  auto typed = steady_clock::now();
  e2e::refuse(run, "still here");
  ASSERT_FALSE(HasFatalFailure());
  std::size_t mark = run.mark();
  ASSERT_TRUE(shows_after(run, mark, timed_out_text)) << run.output().substr(mark);
  seconds took = since(typed);
  EXPECT_GE(took, idle_limit);
  EXPECT_LE(took, idle_limit + guard);
  EXPECT_EQ(cursor_row(run.shown()), "") << "the line after the text";
  EXPECT_EQ(exit_status(run.wait_for_exit()), 1);
  EXPECT_TRUE(e2e::same_settings(run.settings(), run.settings_before()));
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

}  // namespace
}  // namespace trevallion::ssh
