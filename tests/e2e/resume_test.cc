// The built program run by a real shell with job control, on a
// pseudo-terminal: after Ctrl-Z and `fg` it draws its screen again, as the
// shell left its own lines over it; after `bg` it leaves the terminal to the
// shell.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "shell_prompt.h"

namespace trevallion::e2e {
namespace {

// An interactive shell on the terminal, session leader and job-control
// parent, with "$ " for its prompt.
class shell_session {
 public:
  explicit shell_session(const std::string& shell, const std::string& term = "xterm",
                         bool keeps_cleared = false)
      : run_(setup(shell, term, keeps_cleared)) {
    EXPECT_TRUE(wait_for_prompt(0));
  }

  terminal_run& run() { return run_; }

  bool wait_for_prompt(std::size_t mark) { return wait_for_shell_prompt(run_, mark); }
  bool wait_until_the_job_is_stopped() { return wait_for_stopped_job(run_); }

  /// Starts the program in the foreground, by `command` where given (with
  /// % for the program's path), and waits for its first screen.
  void start_the_program(std::string command = "%") {
    command.replace(command.find('%'), 1, posix_program().argv[0]);
    run_.type(command + "\r");
    wait_for_first_screen(run_);
  }

  /// Ctrl-Z, and the shell's prompt once the shell sees the job stopped.
  void stop_the_program() {
    std::size_t before_the_stop = run_.mark();
    run_.type("\x1a");
    ASSERT_TRUE(wait_for_prompt(before_the_stop));
    ASSERT_TRUE(wait_until_the_job_is_stopped());
  }

 private:
  static terminal_setup setup(const std::string& shell, const std::string& term,
                              bool keeps_cleared) {
    terminal_setup setup;
    setup.term = term;
    setup.keeps_cleared = keeps_cleared;
    setup.program = interactive_shell(shell);
    return setup;
  }

  terminal_run run_;
};

// Where the program is stopped, and what it takes to get there from the
// first screen.
enum class place { first_screen, refused_screen, pause };

struct resume_case {
  const char* name;
  const char* shell;
  place where;
};

void PrintTo(const resume_case& c, std::ostream* out) { *out << c.name; }

void go_to(terminal_run& run, place where) {
  if (where == place::refused_screen) refuse(run, "root");
  if (where == place::pause) reach_the_pause(run);
}

// What the program does after its screen is back: at the prompt a refusal
// and the exit keyword, in the pause a key. Each ends with the shell's
// prompt, which only the program's end brings.
void carry_on(shell_session& shell, place where) {
  terminal_run& run = shell.run();
  if (where != place::pause) {
    refuse(run, "toor");
    reach_the_pause(run);
  }
  std::size_t before_the_key = run.mark();
  run.type("q");
  ASSERT_TRUE(shell.wait_for_prompt(before_the_key)) << "one key did not end the pause";
}

// `fg`: the program's screen as it stood before the stop, cursor and all,
// with none of the shell's lines over it.
::testing::AssertionResult fg_draws_again(terminal_run& run, const screen_state& before) {
  run.type("fg\r");
  if (run.wait_for([&](const screen& s) { return state_of(s) == before; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(state_of(run.shown()));
}

class resumed : public ::testing::TestWithParam<resume_case> {};

// The shell's lines are drawn over: what stands after `fg` is the screen as
// the program left it, cursor and all.
TEST_P(resumed, by_fg_draws_its_screen_again) {
  shell_session shell(GetParam().shell);
  terminal_run& run = shell.run();
  shell.start_the_program();
  go_to(run, GetParam().where);
  screen_state before = state_of(run.shown());

  shell.stop_the_program();
  ASSERT_NE(state_of(run.shown()), before) << "the shell's lines do not show";
  EXPECT_TRUE(fg_draws_again(run, before));
  carry_on(shell, GetParam().where);
}

// Three stops at the same place, each at the prompt cutting a line short,
// and the shell's lines scrolling the screen away each time: after every
// `fg` the screen is the one before anything was typed, and nothing typed
// reaches the history, of a terminal that keeps what a clear erases too.
TEST_P(resumed, by_fg_draws_its_screen_again_after_each_of_three_stops) {
  shell_session shell(GetParam().shell, "xterm", true);
  terminal_run& run = shell.run();
  shell.start_the_program();
  go_to(run, GetParam().where);
  screen_state before = state_of(run.shown());

  for (int stop = 1; stop <= 3; ++stop) {
    if (GetParam().where != place::pause) {
      std::string typed = "sekr" + std::to_string(stop);
      run.type(typed);
      ASSERT_TRUE(run.wait_for(
          [&](const screen& s) { return s.row(s.cursor_row()) == texts().prompt + typed; }));
    }
    shell.stop_the_program();
    ASSERT_TRUE(scroll_the_screen_away(run));
    EXPECT_TRUE(fg_draws_again(run, before)) << "after stop " << stop;
  }
  for (const std::string& row : run.shown().history())
    EXPECT_EQ(row.find("sekr"), std::string::npos) << "a typed row in the history: " << row;
  carry_on(shell, GetParam().where);
}

// Started with SIGCONT blocked, as a supervisor may leave its children, the
// program still hears that it was continued, after Ctrl-Z and after a stop
// in the background: its screen is drawn again, and in the pause its own
// settings are taken again, so that one key ends it.
TEST_P(resumed, by_fg_draws_its_screen_again_when_started_with_sigcont_blocked) {
  shell_session shell(GetParam().shell);
  terminal_run& run = shell.run();
  // What starts a command with SIGCONT blocked: perl's POSIX module, in
  // perl-base, on every Debian system.
  const std::string blocking =
      "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGCONT)) or die; exec @ARGV' ";
  std::size_t before_check = run.mark();
  run.type(blocking + "grep SigBlk /proc/self/status\r");
  ASSERT_TRUE(run.wait_for_output(before_check, "SigBlk:\t0000000000020000\r\n"))
      << "the command does not start with SIGCONT, and only SIGCONT, blocked";
  ASSERT_TRUE(shell.wait_for_prompt(before_check));
  shell.start_the_program(blocking + "%");
  go_to(run, GetParam().where);
  screen_state before = state_of(run.shown());

  shell.stop_the_program();
  ASSERT_NE(state_of(run.shown()), before) << "the shell's lines do not show";
  EXPECT_TRUE(fg_draws_again(run, before));
  // Stopped by the terminal after `bg`, the program hears of the `fg` that
  // follows only through SIGCONT.
  shell.stop_the_program();
  std::size_t before_bg = run.mark();
  run.type("bg\r");
  ASSERT_TRUE(shell.wait_for_prompt(before_bg));
  ASSERT_TRUE(shell.wait_until_the_job_is_stopped());
  EXPECT_TRUE(fg_draws_again(run, before)) << "after bg";
  carry_on(shell, GetParam().where);
}

// Stopped again in the background, where the program draws nothing over
// the shell, it draws its screen once `fg` brings it back.
TEST_P(resumed, by_bg_leaves_the_shell_its_prompt) {
  shell_session shell(GetParam().shell);
  terminal_run& run = shell.run();
  shell.start_the_program();
  go_to(run, GetParam().where);
  screen_state before = state_of(run.shown());

  shell.stop_the_program();
  std::size_t before_bg = run.mark();
  run.type("bg\r");
  ASSERT_TRUE(shell.wait_for_prompt(before_bg))
      << ::testing::PrintToString(state_of(run.shown()))
      << ::testing::PrintToString(run.output().substr(before_bg));
  // Stopped, as the shell sees it: the program has written all it will
  // write in the background.
  ASSERT_TRUE(shell.wait_until_the_job_is_stopped());
  for (std::string_view own : {std::string_view(texts().prompt_row),
                               std::string_view(texts().pause_row), std::string_view("\x1b[")})
    EXPECT_EQ(run.output().find(own, before_bg), std::string::npos)
        << "drawn in the background: " << ::testing::PrintToString(run.output().substr(before_bg));
  std::size_t before_echo = run.mark();
  run.type("echo \"still $((6 * 7))\"\r");
  ASSERT_TRUE(run.wait_for_output(before_echo, "still 42\r\n"));
  ASSERT_TRUE(shell.wait_for_prompt(before_echo));

  EXPECT_TRUE(fg_draws_again(run, before));
  carry_on(shell, GetParam().where);
}

// Stopped in a burst and sent on in the background, the program may finish
// the burst there, over the shell's lines, but stops before the screen that
// follows it: the clear and the refused screen are not written while the
// shell has the terminal, and `fg` brings them.
TEST(resumed_in_a_burst, by_bg_stops_before_the_refused_screen) {
  shell_session shell("/bin/bash");
  terminal_run& run = shell.run();
  // The shell tells of the job's stop as soon as it sees it, without a
  // command typed into the noise the job may still write.
  std::size_t before_set = run.mark();
  run.type("set -b\r");
  ASSERT_TRUE(shell.wait_for_prompt(before_set));
  shell.start_the_program();
  refuse(run, "a");
  run.type("b\r");
  std::size_t noise_begins = run.mark();
  ASSERT_TRUE(
      run.wait_for([&](const screen&) { return run.output().size() > noise_begins + 4096; }));
  shell.stop_the_program();
  ASSERT_EQ(run.output().find(texts().refusal, noise_begins), std::string::npos)
      << "stopped after the burst";

  std::size_t before_bg = run.mark();
  run.type("bg\r");
  ASSERT_TRUE(run.wait_for_output(before_bg, "Stopped"));
  ASSERT_TRUE(shell.wait_until_the_job_is_stopped());
  // Later still, the shell runs a command of its own.
  std::size_t before_echo = run.mark();
  run.type("echo done\r");
  ASSERT_TRUE(run.wait_for_output(before_echo, "\r\ndone\r\n"));
  ASSERT_TRUE(shell.wait_for_prompt(before_echo));
  ASSERT_TRUE(shell.wait_until_the_job_is_stopped());
  for (std::string_view own :
       {std::string_view(texts().refusal), std::string_view(texts().prompt_row),
        std::string_view("\x1b[H"), std::string_view("\x1b[2J")})
    EXPECT_EQ(run.output().find(own, before_bg), std::string::npos)
        << "drawn in the background: " << ::testing::PrintToString(state_of(run.shown()));

  run.type("fg\r");
  EXPECT_TRUE(run.wait_for([](const screen& s) {
    return s.row(0).empty() && s.row(2) == texts().refusal && s.row(4) == texts().prompt_row &&
           at(s, 4, texts().prompt_column);
  })) << ::testing::PrintToString(state_of(run.shown()));
  carry_on(shell, place::refused_screen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    places, resumed,
    ::testing::Values(resume_case{"bash_first_screen", "/bin/bash", place::first_screen},
                      resume_case{"dash_first_screen", "/bin/dash", place::first_screen},
                      resume_case{"bash_refused_screen", "/bin/bash", place::refused_screen},
                      resume_case{"dash_refused_screen", "/bin/dash", place::refused_screen},
                      resume_case{"bash_pause", "/bin/bash", place::pause},
                      resume_case{"dash_pause", "/bin/dash", place::pause}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class resumed_under : public ::testing::TestWithParam<const char*> {};

// Typed with `fg`, before the screen is drawn again, keys are echoed where
// the clear takes them away: they are not part of the next line read.
TEST_P(resumed_under, keys_typed_before_the_screen_is_back_are_dropped) {
  shell_session shell(GetParam());
  terminal_run& run = shell.run();
  shell.start_the_program();
  screen_state before = state_of(run.shown());
  shell.stop_the_program();
  // One write: the terminal has taken the keys after the line break before
  // the shell reads the line, and so before the program runs again.
  run.type("fg\rsecret");
  ASSERT_TRUE(run.wait_for([&](const screen& s) { return state_of(s) == before; }))
      << ::testing::PrintToString(state_of(run.shown()));
  reach_the_pause(run);
  std::size_t before_the_key = run.mark();
  run.type("q");
  ASSERT_TRUE(shell.wait_for_prompt(before_the_key));
}

// A dumb terminal takes no escape sequence, so no clear either: nothing is
// emptied at Ctrl-Z or drawn again, and the line typed after `fg` is
// answered as ever. The banner, which the first screen alone shows, is not
// written again before the burst that answers it.
TEST_P(resumed_under, a_dumb_terminal_draws_nothing_again) {
  shell_session shell(GetParam(), "dumb");
  terminal_run& run = shell.run();
  run.type(posix_program().argv[0] + "\r");
  ASSERT_TRUE(run.wait_for_output(0, texts().prompt));
  std::size_t before_the_stop = run.mark();
  shell.stop_the_program();
  std::size_t before_fg = run.mark();
  run.type("fg\r");
  ASSERT_TRUE(run.wait_for_output(before_fg, "\r\n"));
  run.type("x\r");
  // The prompt, which goes out after the keys typed before it are dropped.
  ASSERT_TRUE(run.wait_for_output(before_fg, texts().refusal + "\r\n\r\n" + texts().prompt));
  EXPECT_EQ(run.output().find(texts().first_screen[1], before_fg), std::string::npos)
      << "drawn again";
  // Neither the program nor these shells write an escape sequence to a
  // dumb terminal, at Ctrl-Z or after.
  EXPECT_EQ(run.output().find('\x1b', before_the_stop), std::string::npos)
      << ::testing::PrintToString(run.output().substr(before_the_stop));
  reach_the_pause(run);
  std::size_t before_the_key = run.mark();
  run.type("q");
  ASSERT_TRUE(shell.wait_for_prompt(before_the_key));
}

INSTANTIATE_TEST_SUITE_P(shells, resumed_under, ::testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

}  // namespace
}  // namespace trevallion::e2e
