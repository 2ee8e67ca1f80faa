// The built program leading its own session on a pseudo-terminal, as under
// a forced ssh command, a systemd unit or `setsid`: its process group is
// orphaned, and the kernel throws away the stop that Ctrl-Z asks for. There
// Ctrl-Z leaves the screen as a login prompt would, the prompt with nothing
// typed, however often it is pressed; and where whoever started the program
// ignores SIGTSTP, Ctrl-Z does nothing at all.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <string_view>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"
#include "shell_prompt.h"

namespace trevallion::e2e {
namespace {

const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
// What empties the screen in place before a burst, and where it starts.
const std::string empty_in_place = "\x1b[2K\x1b[1J";
const std::string cursor_home = "\x1b[H";

// A terminal that keeps in its history what a clear erases (as GNU screen
// does), so that a typed line the program lets through shows there.
terminal_setup keeping_history() {
  terminal_setup setup;
  setup.keeps_cleared = true;
  return setup;
}

::testing::AssertionResult history_holds_nothing_typed(const screen& s) {
  for (const std::string& row : s.history())
    if (row.find("sekr") != std::string::npos)
      return ::testing::AssertionFailure() << "a typed row in the history: " << row;
  return ::testing::AssertionSuccess();
}

// Types `keys` at the prompt and waits for their echo after the prompt.
void type_at_the_prompt(terminal_run& run, const std::string& keys) {
  run.type(keys);
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return s.row(s.cursor_row()) == texts().prompt + keys;
  })) << "not echoed: "
      << keys;
}

enum class place { first_screen, refused_screen, pause };

struct stop_case {
  const char* name;
  place where;
};

void PrintTo(const stop_case& c, std::ostream* out) { *out << c.name; }

class ctrl_z_without_a_stop : public ::testing::TestWithParam<stop_case> {};

// Each Ctrl-Z empties the screen and draws it again at once, as it stood
// before anything was typed; the program is never stopped, and what was
// typed before it is neither on the screen, nor in the history, nor read.
TEST_P(ctrl_z_without_a_stop, leaves_the_screen_as_it_stood_each_time) {
  terminal_run run(keeping_history());
  wait_for_first_screen(run);
  place where = GetParam().where;
  if (where == place::refused_screen) refuse(run, "root");
  if (where == place::pause) reach_the_pause(run);
  screen_state before = state_of(run.shown());

  for (int stop = 1; stop <= 3; ++stop) {
    if (where != place::pause) type_at_the_prompt(run, "sekr" + std::to_string(stop));
    std::size_t before_ctrl_z = run.mark();
    run.type("\x1a");
    ASSERT_TRUE(run.wait_for([&](const screen& s) {
      return run.output().find(clear, before_ctrl_z) != std::string::npos && state_of(s) == before;
    })) << "Ctrl-Z "
        << stop << ::testing::PrintToString(state_of(run.shown()));
    EXPECT_FALSE(stopped(read_stat(run.pid()))) << "Ctrl-Z " << stop;
  }
  EXPECT_TRUE(history_holds_nothing_typed(run.shown()));
  if (where == place::pause) {
    EXPECT_EQ(run.settings().c_lflag & (ICANON | ECHO), 0u) << "the pause's own settings are gone";
    run.type("q");
    EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
    EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
    return;
  }
  // The start of the exit keyword before Ctrl-Z, its end after: the line
  // read is only what was typed after, and is refused.
  type_at_the_prompt(run, "kw");
  std::size_t before_ctrl_z = run.mark();
  run.type("\x1a");
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return run.output().find(clear, before_ctrl_z) != std::string::npos && state_of(s) == before;
  }));
  // What a refusal writes, a screen drawn again writes too: counted from here.
  std::size_t refused = refusals(run);
  refuse(run, "int");
  EXPECT_EQ(refusals(run), refused + 1) << "the line was not refused";
}

INSTANTIATE_TEST_SUITE_P(places, ctrl_z_without_a_stop,
                         ::testing::Values(stop_case{"first_screen", place::first_screen},
                                           stop_case{"refused_screen", place::refused_screen},
                                           stop_case{"pause", place::pause}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a burst Ctrl-Z changes nothing: the burst goes on to its end, and the
// refused screen follows it.
TEST(ctrl_z_without_a_stop, in_a_burst_lets_it_run_to_its_end) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "a");
  run.type("b\r");  // 31,322 bytes of noise, about a second
  std::size_t shown = run.mark();
  for (int stop = 1; stop <= 3; ++stop) {
    ASSERT_TRUE(run.wait_for([&](const screen&) { return run.output().size() > shown + 2048; }));
    run.type("\x1a");
    shown = run.mark();
  }
  ASSERT_EQ(refusals(run), 1u) << "the burst was over before the third Ctrl-Z";
  EXPECT_FALSE(stopped(read_stat(run.pid())));
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) { return refusals(run) == 2 && at(s, 4, texts().prompt_column); }));
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen));
  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

// Where whoever started the program ignores SIGTSTP (a supervisor, a shell
// without job control), Ctrl-Z at the prompt does nothing: nothing is
// written, nothing stops, and the line typed so far, which the program
// holds itself, goes on after it.
TEST(ctrl_z_ignored_by_the_caller, writes_nothing_and_stops_nothing) {
  terminal_setup setup;
  setup.ignored_signals = {SIGTSTP};
  terminal_run run(setup);
  wait_for_first_screen(run);
  type_at_the_prompt(run, "kw");
  std::size_t before_ctrl_z = run.mark();
  run.type("\x1a");
  run.type("int\r");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(s.cursor_row()) == texts().pause_row && s.cursor_column() == texts().pause_column;
  })) << "the line went on after Ctrl-Z as anything but the exit keyword";
  // The echo of the rest of the line, then the farewell below it.
  EXPECT_TRUE(run.output().substr(before_ctrl_z).starts_with("int\r\n\r\n" + texts().farewell_line))
      << "written at Ctrl-Z: " << ::testing::PrintToString(run.output().substr(before_ctrl_z));
  EXPECT_FALSE(stopped(read_stat(run.pid())));
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

}  // namespace
}  // namespace trevallion::e2e
