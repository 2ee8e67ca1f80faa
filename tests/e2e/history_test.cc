// What is typed at the prompt, however the terminal's echo laid it out,
// never reaches the terminal's history: a burst scrolls the screen there,
// and some terminals move a cleared screen there too. libvterm draws the
// screen and records every row that leaves it, and is made to keep what a
// clear erases, as GNU screen, tmux and urxvt do.

#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"
#include "shell_prompt.h"

namespace trevallion::e2e {
namespace {

// One thing done at the terminal.
struct step {
  enum kind {
    keys,
    resize,
    suspend_and_resume,
    suspend_scroll_and_resume,
    suspend_scroll_and_kill,
    interrupt_and_scroll,
    during_a_burst
  } what = keys;
  std::string typed;                     // for keys; for resize, what the cursor's row ends with
                                         // first; the kill; the key that interrupts
  int columns = 0;                       // for resize
  std::vector<std::string> pieces = {};  // during a burst, typed one by one
};

step keys(std::string typed) { return {step::keys, std::move(typed), 0}; }
step resize_to(int columns, std::string row_end) {
  return {step::resize, std::move(row_end), columns};
}
// The key sends the program a signal that ends it, and the shell then
// prints more lines than the screen has rows.
step interrupt_and_scroll(std::string key) {
  return {step::interrupt_and_scroll, std::move(key), 0};
}
// A line that brings the run's second burst, about a second long; once each
// stretch of it has been drawn, the program is held still while one of
// `pieces` is typed.
step during_a_burst(std::vector<std::string> pieces) {
  return {step::during_a_burst, "", 0, std::move(pieces)};
}
step suspend_and_resume() { return {step::suspend_and_resume, "", 0}; }
// Ctrl-Z, then the shell prints more lines than the screen has rows.
step suspend_scroll_and_resume() { return {step::suspend_scroll_and_resume, "", 0}; }
// `command` must end the stopped job.
step suspend_scroll_and_kill(std::string command) {
  return {step::suspend_scroll_and_kill, std::move(command), 0};
}

// Whether the step has the refused screen drawn again: a stop and its end,
// and a resize.
bool draws_again(const step& s) {
  return s.what != step::keys && s.what != step::interrupt_and_scroll &&
         s.what != step::during_a_burst;
}

enum class answer { refusal, first_screen, none };

struct typing_case {
  const char* name;
  int columns;
  std::vector<step> steps;  // at the prompt of the refused screen
  answer expected;
  std::vector<std::string> secrets;  // what may never stand in the history
  const char* shell = nullptr;       // the program's parent, with job control
  int rows = 24;
  tcflag_t input_flags_set = 0;  // before the start
  tcflag_t input_flags_cleared = 0;
};

void PrintTo(const typing_case& c, std::ostream* out) { *out << c.name; }

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

const std::string secret = "sw0rdfish";

// `count` lines, each `word` and its number, ended by CR as a paste has them.
std::string numbered_lines(const std::string& word, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += word + (i < 10 ? "0" : "") + std::to_string(i) + "\r";
  return lines;
}

// The program started by the shell in the session that `run` watches.
process_stat program_under(const terminal_run& run) {
  for (const process_stat& p : all_processes())
    if (p.session == run.pid() && p.command == "trevallion") return p;
  return {};
}

terminal_setup setup_for(const typing_case& c) {
  terminal_setup setup;
  setup.columns = c.columns;
  setup.rows = c.rows;
  setup.input_flags_set = c.input_flags_set;
  setup.input_flags_cleared = c.input_flags_cleared;
  setup.keeps_cleared = true;
  // The settings a terminal starts with: control characters echoed as ^A,
  // DEL to erase, Ctrl-R to reprint the line, Ctrl-Z to stop.
  setup.unusual_settings = false;
  if (c.shell != nullptr) setup.program = interactive_shell(c.shell);
  return setup;
}

::testing::AssertionResult history_holds_none_of(const screen& s,
                                                 const std::vector<std::string>& secrets) {
  for (const std::string& row : s.history())
    for (const std::string& typed : secrets)
      if (row.find(typed) != std::string::npos)
        return ::testing::AssertionFailure() << "a typed row in the history: " << row;
  return ::testing::AssertionSuccess();
}

// The shell prints more lines than the screen has rows, which scroll
// whatever stood on it into the history.
void scroll_by_the_shell(terminal_run& run, const std::vector<std::string>& secrets) {
  std::size_t mark = run.mark();
  run.type("seq 100\r");
  ASSERT_TRUE(run.wait_for([&](const screen& now) {
    std::size_t last = run.output().find("\n100\r\n", mark);
    return last != std::string::npos && run.output().find("$ ", last) != std::string::npos &&
           now.row(now.cursor_row()) == "$" && now.row(now.cursor_row() - 1) == "100";
  }));
  EXPECT_TRUE(history_holds_none_of(run.shown(), secrets)) << "with the shell's lines";
}

// The program's echo of what was typed first stands on the cursor's row.
bool echoed(const screen& now, const std::string& typed) {
  return now.row(now.cursor_row()).find(typed) != std::string::npos;
}

// Ctrl-Z, and the shell's prints scroll the whole screen into the history,
// where the row of the line cut short must not take what was typed.
void suspend_and_scroll(terminal_run& run, const std::vector<std::string>& secrets) {
  pid_t program = program_under(run).pid;
  // The echo stands on the screen first: a Ctrl-Z drops the terminal's
  // output not yet read along with its input, and with it an echo still on
  // its way.
  ASSERT_TRUE(run.wait_for([&](const screen& now) { return echoed(now, secrets.front()); }));
  std::size_t mark = run.mark();
  run.type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(run.wait_for([&](const screen&) { return stopped(read_stat(program)); }));
  ASSERT_TRUE(wait_for_shell_prompt(run, mark));
  ASSERT_NO_FATAL_FAILURE(scroll_by_the_shell(run, secrets));
  ASSERT_TRUE(wait_for_stopped_job(run));
}

// `fg`: back in the foreground the program draws its refused screen again,
// and drops what was typed before that, so the next keys wait for it.
void resume_at_the_refused_screen(terminal_run& run) {
  std::size_t mark = run.mark();
  run.type("fg\r");
  ASSERT_TRUE(run.wait_for(
      [&](const screen& now) {
        return cleared_since(run, mark) && laid_out(now, {2, 4}) && cursor_after_a_prompt(now, 4);
      },
      "the refused screen drawn again"));
}

// Holds the program still in the burst each piece is typed in: it is
// typed while the burst stands half drawn, whatever the machine's load.
void type_during_the_burst(terminal_run& run, const std::vector<std::string>& pieces) {
  std::size_t refused = refusals(run);
  std::size_t drawn = run.mark();
  run.type("x\r");
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(run.wait_for([&](const screen&) { return run.output().size() > drawn + 4096; }));
    ASSERT_TRUE(run.signal(SIGSTOP));
    ASSERT_TRUE(run.wait_for([&](const screen&) { return stopped(read_stat(run.pid())); }));
    run.wait_for([](const screen&) { return true; });
    ASSERT_EQ(refusals(run), refused) << "the burst was over before " << piece << " was typed";
    run.type(piece);
    drawn = run.mark();
    ASSERT_TRUE(run.signal(SIGCONT));
  }
}

void take(terminal_run& run, const step& s, std::size_t mark,
          const std::vector<std::string>& secrets) {
  switch (s.what) {
    case step::keys:
      run.type(s.typed);
      break;
    case step::resize: {
      // What was typed stands on the screen before its width changes.
      ASSERT_TRUE(run.wait_for([&](const screen& now) {
        return run.output().size() > mark && now.row(now.cursor_row()).ends_with(s.typed);
      }));
      // The refused screen is drawn again for the new width before the
      // next keys come, which would otherwise end the line first.
      std::size_t refused = refusals(run);
      run.resize(run.shown().rows(), s.columns);
      ASSERT_TRUE(run.wait_for([&](const screen&) { return refusals(run) > refused; }));
      break;
    }
    case step::during_a_burst:
      ASSERT_NO_FATAL_FAILURE(type_during_the_burst(run, s.pieces));
      break;
    case step::interrupt_and_scroll: {
      pid_t program = program_under(run).pid;
      ASSERT_TRUE(run.wait_for([&](const screen& now) { return echoed(now, secrets.front()); }));
      std::size_t before = run.mark();
      run.type(s.typed);
      ASSERT_TRUE(run.wait_for([&](const screen&) {
        process_stat now = read_stat(program);
        return now.pid == -1 || now.state == 'Z';
      }));
      ASSERT_TRUE(wait_for_shell_prompt(run, before));
      ASSERT_NO_FATAL_FAILURE(scroll_by_the_shell(run, secrets));
      break;
    }
    case step::suspend_scroll_and_resume: {
      ASSERT_NO_FATAL_FAILURE(suspend_and_scroll(run, secrets));
      ASSERT_NO_FATAL_FAILURE(resume_at_the_refused_screen(run));
      break;
    }
    case step::suspend_scroll_and_kill: {
      ASSERT_NO_FATAL_FAILURE(suspend_and_scroll(run, secrets));
      pid_t program = program_under(run).pid;
      mark = run.mark();
      run.type(s.typed + "\r");
      // Ended, whether or not the shell has waited for it yet.
      ASSERT_TRUE(run.wait_for([&](const screen&) {
        process_stat now = read_stat(program);
        return now.pid == -1 || now.state == 'Z';
      }));
      ASSERT_TRUE(wait_for_shell_prompt(run, mark));
      break;
    }
    case step::suspend_and_resume: {
      pid_t program = program_under(run).pid;
      std::size_t mark = run.mark();
      run.type("\x1a");  // Ctrl-Z
      ASSERT_TRUE(run.wait_for([&](const screen& now) {
        return stopped(read_stat(program)) && run.output().find("$ ", mark) != std::string::npos &&
               now.row(now.cursor_row()) == "$";
      }));
      ASSERT_NO_FATAL_FAILURE(resume_at_the_refused_screen(run));
      break;
    }
  }
}

class typed_line : public ::testing::TestWithParam<typing_case> {};

TEST_P(typed_line, never_reaches_the_history) {
  const typing_case& c = GetParam();
  terminal_run run(setup_for(c));
  if (c.shell != nullptr) run.type(posix_program().argv[0] + "\r");
  // The first screen, however the window's width wraps its banner.
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) {
        return cleared_since(run, 0) && cursor_after_a_prompt(s, s.cursor_row());
      },
      "the first screen's prompt"));
  // The first burst is too short to scroll the screen; the next one scrolls
  // it several hundred rows.
  refuse(run, "a");
  std::size_t history_before = run.shown().history().size();

  std::size_t mark = run.mark();
  // Each screen drawn again after `fg` shows the refusal once more.
  std::size_t refused = refusals(run) + 1;
  for (const step& s : c.steps) {
    ASSERT_NO_FATAL_FAILURE(take(run, s, mark, c.secrets));
    if (draws_again(s)) ++refused;
  }
  if (c.expected == answer::refusal) {
    ASSERT_TRUE(run.wait_for([&](const screen&) { return run.output().size() > mark + 8192; }));
    EXPECT_TRUE(history_holds_none_of(run.shown(), c.secrets)) << "in the middle of the burst";
    ASSERT_TRUE(run.wait_for(
        [&](const screen& s) {
          return refusals(run) == refused && laid_out(s, {2, 4}) && cursor_after_a_prompt(s, 4);
        },
        "the refused screen"));
    EXPECT_GT(run.shown().history().size(), history_before + 100) << "the burst did not scroll";
  } else if (c.expected == answer::first_screen) {
    ASSERT_TRUE(run.wait_for(
        [&](const screen& s) {
          return cleared_since(run, mark) && laid_out(s, {1, 2, 5}) && cursor_after_a_prompt(s, 5);
        },
        "the first screen"));
  }
  EXPECT_TRUE(history_holds_none_of(run.shown(), c.secrets));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(typed, typed_line, ::testing::Values(
    typing_case{"ended_by_enter", 80, {keys(secret + "\r")}, answer::refusal, {secret}},
    typing_case{"ended_by_ctrl_d", 80, {keys(secret + "\x04\x04")}, answer::refusal, {secret}},
    typing_case{"wrapped_once", 80, {keys(secret + repeat("w", 80) + "wrap-end\r")}, answer::refusal, {secret, "wrap-end"}},
    typing_case{"wrapped_three_times", 80, {keys(secret + repeat("w", 240) + "wrap-end\r")}, answer::refusal, {secret, "wrap-end"}},
    typing_case{"backspace_across_a_wrap", 80, {keys(secret + repeat("b", 70) + repeat("\x7f", 10) + "\r")}, answer::refusal, {secret}},
    typing_case{"tabs_on_a_wrapped_row", 50, {keys(secret + repeat("x", 35) + repeat("\t", 6) + "tabbed\r")}, answer::refusal, {secret, "tabbed"}},
    typing_case{"control_characters", 80, {keys(secret + repeat("\x01", 40) + "\r")}, answer::refusal, {secret, "^A^A^A^A"}},
    typing_case{"wide_characters", 40, {keys(secret + repeat("秘", 40) + "\r")}, answer::refusal, {secret, "秘秘秘秘"}},
    typing_case{"the_width_minus_the_prompt", 80, {keys(secret + repeat("e", 64) + "\r")}, answer::refusal, {secret}},
    typing_case{"window_made_wider_while_typing", 40, {keys(secret + repeat("r", 150)), resize_to(80, repeat("r", 10)), keys("\r")}, answer::refusal, {secret, "rrrrrrrrrr"}},
    typing_case{"reprinted_by_ctrl_r", 80, {keys(secret + "\x12\r")}, answer::refusal, {secret}},
    typing_case{"two_lines_pasted", 80, {keys("guest-n4me\r" + secret + "\r")}, answer::refusal, {secret, "n4me"}},
    typing_case{"stopped_mid_line_and_resumed", 80, {keys(secret), suspend_and_resume(), keys("next-line\r")}, answer::refusal, {secret, "next-line"}, "/bin/dash"},
    typing_case{"stopped_mid_line_scrolled_by_dash_and_resumed", 80, {keys(secret), suspend_scroll_and_resume(), keys("next-line\r")}, answer::refusal, {secret, "next-line"}, "/bin/dash"},
    typing_case{"stopped_mid_line_scrolled_by_bash_and_resumed", 80, {keys(secret), suspend_scroll_and_resume(), keys("next-line\r")}, answer::refusal, {secret, "next-line"}, "/bin/bash"},
    typing_case{"stopped_mid_line_scrolled_by_dash_and_killed", 80, {keys(secret), suspend_scroll_and_kill("kill %1; kill -CONT %1")}, answer::none, {secret}, "/bin/dash"},
    typing_case{"stopped_mid_line_scrolled_by_bash_and_killed", 80, {keys(secret), suspend_scroll_and_kill("kill %1")}, answer::none, {secret}, "/bin/bash"},
    typing_case{"killed_across_a_wrap_then_cls", 80, {keys(secret + repeat("k", 80) + "\x15" "cls\r")}, answer::first_screen, {secret, "kkkkkkkkkk"}},
    typing_case{"pasted_after_cls", 80, {keys("cls\r" + secret + "\r")}, answer::first_screen, {secret}},
    typing_case{"thirty_lines_pasted", 80, {keys(numbered_lines("SekrPaste", 30))}, answer::refusal, {"SekrPaste"}},
    typing_case{"line_of_139_in_a_small_window", 20, {keys(secret + repeat("s", 130) + "\r")}, answer::refusal, {secret, "sssssssss"}, nullptr, 6},
    typing_case{"reprinted_25_times", 80, {keys(secret + repeat("\x12", 25) + "\r")}, answer::refusal, {secret}},
    typing_case{"typed_key_by_key_during_a_burst", 80, {during_a_burst({"秘", "密", "の", "言", "葉"})}, answer::refusal, {"秘", "密", "の", "言", "葉"}},
    typing_case{"typed_as_a_line_during_a_burst", 80, {during_a_burst({"SekrWholeLine\r"})}, answer::refusal, {"SekrWholeLine"}},
    typing_case{"window_made_narrower_mid_line", 40, {keys(secret + repeat("n", 20)), resize_to(20, repeat("n", 10)), keys(repeat("m", 150) + "\r")}, answer::refusal, {secret, "nnnnnnnnnn", "mmmmmmmmmm"}, nullptr, 6},
    typing_case{"wide_characters_and_tabs_in_a_small_window", 30, {keys(secret + repeat("秘", 60) + repeat("\t", 6) + "tabbed\r")}, answer::refusal, {secret, "秘秘秘", "tabbed"}, nullptr, 6},
    typing_case{"backspace_across_the_rooms_edge", 20, {keys(secret + repeat("b", 100) + repeat("\x7f", 100) + "\r")}, answer::refusal, {secret, "bbbbbbbbbb"}, nullptr, 6},
    typing_case{"ctrl_c_mid_line", 80, {keys(secret), interrupt_and_scroll("\x03")}, answer::none, {secret}, "/bin/dash"},
    typing_case{"ctrl_backslash_mid_line", 80, {keys(secret), interrupt_and_scroll("\x1c")}, answer::none, {secret}, "/bin/dash"},
    typing_case{"enter_as_a_bare_cr_with_icrnl_off", 80, {keys(secret + "\r")}, answer::refusal, {secret}, nullptr, 24, 0, ICRNL},
    typing_case{"enter_as_a_bare_cr_with_igncr_on", 80, {keys(secret + "\r")}, answer::refusal, {secret}, nullptr, 24, IGNCR}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace trevallion::e2e
