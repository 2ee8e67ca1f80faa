// Sessions of the trap account that the login shell ends on its clock,
// whatever the visitor does, with the real sshd: nothing typed, the
// terminal's output stopped (Ctrl-S), a key or a line every few seconds.
// Each waits out a real limit: the test build's short ones (10 s idle, 40 s
// in all), and once the installed shell's minute. CTest labels them
// `clock`.

#include <gtest/gtest.h>
#include <unistd.h>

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

// The installed shell's idle limit, as the deployment guide gives it.
constexpr seconds idle_limit{60};
// How much later than its due time an end may come on a loaded machine:
// the access time's step of 8 s, a second's look, the program's 3 s to
// answer its hangup, a second to write, and room to spare.
constexpr seconds guard{25};
// How far apart the keys and lines come.
constexpr seconds pace{3};

seconds since(steady_clock::time_point start) {
  return std::chrono::duration_cast<seconds>(steady_clock::now() - start);
}

// How long the test build's ends are waited for at most.
constexpr seconds quick_patience = quick_whole_time + 2 * guard;

// Waits, for up to `limit`, until `text` has been written beyond `mark`. It
// comes on the login shell's clock, while the program rests: the wait sits
// out its time.
bool shows_after(terminal_run& run, std::size_t mark, const std::string& text,
                 seconds limit = quick_patience) {
  return run.wait_out(
      [&](const e2e::screen&) { return run.output().find(text, mark) != std::string::npos; },
      "the output \"" + text + "\"", limit);
}

// The row the cursor stands on.
std::string cursor_row(const e2e::screen& s) { return s.row(s.cursor_row()); }

// Types `keys` every `pace` until `text` comes (or long after it should
// have); how long it took from `start`.
seconds type_until(terminal_run& run, const std::string& keys, const std::string& text,
                   steady_clock::time_point start) {
  std::size_t mark = run.mark();
  while (!shows_after(run, mark, text, pace) && since(start) < quick_whole_time + guard)
    run.type(keys);
  return since(start);
}

// Nothing typed since the first screen: the session ends after the idle
// limit, never sooner, with a line as a login prompt's, and the terminal as
// it was. The installed shell's minute.
TEST_F(ssh_trap, a_session_left_at_the_prompt_ends_after_a_minute) {
  auto start = steady_clock::now();
  terminal_run client(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(client);
  ASSERT_FALSE(HasFatalFailure());
  std::size_t mark = client.mark();
  ASSERT_TRUE(shows_after(client, mark, timed_out_text, idle_limit * 2))
      << client.output().substr(mark);
  seconds took = since(start);
  EXPECT_GE(took, idle_limit);
  EXPECT_LE(took, idle_limit + guard);
  EXPECT_EQ(client.wait_for_exit(), process_status::exited(1));
  EXPECT_TRUE(e2e::same_settings(client.settings(), client.settings_before()));
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

// On a terminal that outlives the session (su on a console), the idle
// limit counts from the last key typed, Enter or not, and the terminal
// keeps its settings. The key comes past the idle limit from the start, a
// few seconds before a session with nothing typed would end.
TEST_F(quick_ssh_trap, the_idle_limit_counts_from_the_last_key_typed) {
  terminal_run run(on_a_terminal({"/bin/su", "-", host_->user()}));
  e2e::wait_for_first_screen(run);
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(quick_idle_limit + seconds(1));
  std::size_t mark = run.mark();
  run.type("s");
  ASSERT_TRUE(run.wait_for_output(mark, "s"));
  auto typed = steady_clock::now();
  ASSERT_TRUE(shows_after(run, mark, quick_timed_out_text)) << run.output().substr(mark);
  seconds took = since(typed);
  EXPECT_GE(took, quick_idle_limit);
  EXPECT_LE(took, quick_idle_limit + guard);
  EXPECT_EQ(cursor_row(run.shown()), "") << "the line after the text";
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(1));
  EXPECT_TRUE(e2e::same_settings(run.settings(), run.settings_before()));
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
}

// Ctrl-S stops the terminal's output, and nothing more is typed: the
// session still ends on time, its output resumed for the line, and the
// account keeps no process.
TEST_F(quick_ssh_trap, a_session_whose_output_is_stopped_still_ends_on_time) {
  terminal_run client(client_on_a_terminal({"-tt", "trap"}));
  e2e::wait_for_first_screen(client);
  ASSERT_FALSE(HasFatalFailure());
  std::size_t mark = client.mark();
  client.type("\x13");
  auto stopped = steady_clock::now();
  ASSERT_TRUE(shows_after(client, mark, quick_timed_out_text)) << client.output().substr(mark);
  seconds took = since(stopped);
  EXPECT_GE(took, quick_idle_limit);
  EXPECT_LE(took, quick_idle_limit + guard);
  EXPECT_EQ(client.wait_for_exit(), process_status::exited(1));
  EXPECT_TRUE(wait_until([&] { return nothing_left(); }))
      << processes_of(host_->uid()).size() << " processes of the account left";
}

struct typing_case {
  std::string what;
  std::string keys;
};

// A key, or a line, every few seconds keeps the session from idling, but
// not past its whole time: it ends then with a line that says so.
TEST_F(quick_ssh_trap, typing_every_few_seconds_ends_at_the_whole_time) {
  for (const typing_case& c : {typing_case{"a key", "k"}, typing_case{"a line", "k\r"}}) {
    SCOPED_TRACE(c.what + " every few seconds");
    auto start = steady_clock::now();
    terminal_run client(client_on_a_terminal({"-tt", "trap"}));
    e2e::wait_for_first_screen(client);
    ASSERT_FALSE(HasFatalFailure());
    std::size_t mark = client.mark();
    seconds took = type_until(client, c.keys, quick_closed_text, start);
    ASSERT_NE(client.output().find(quick_closed_text, mark), std::string::npos)
        << client.output().substr(mark);
    EXPECT_GE(took, quick_whole_time);
    EXPECT_LE(took, quick_whole_time + guard);
    EXPECT_EQ(client.output().find(quick_timed_out_text), std::string::npos)
        << "ended as idle, though typed at";
    if (c.keys.ends_with('\r')) {
      EXPECT_GE(e2e::refusals(client), 5U) << "lines read";
    }
    EXPECT_EQ(client.wait_for_exit(), process_status::exited(1));
    EXPECT_TRUE(e2e::same_settings(client.settings(), client.settings_before()));
    EXPECT_TRUE(wait_until([&] { return nothing_left(); }));
  }
}

}  // namespace
}  // namespace trevallion::ssh
