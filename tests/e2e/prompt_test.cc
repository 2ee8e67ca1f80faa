// The prompt reads the login line itself, on a terminal in the program's
// own settings, and draws it on the prompt's row: what libvterm shows of that
// row, however the line is typed, and what is left of it on every way out.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <csignal>
#include <fstream>
#include <string>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"
#include "promised_texts.h"

namespace trevallion::e2e {
namespace {

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

terminal_run run_in(int columns, int rows = 24) {
  terminal_setup setup;
  setup.columns = columns;
  setup.rows = rows;
  return terminal_run(setup);
}

// The cursor's row, once it reads `row` with the cursor at `column`.
bool prompt_row_reads(terminal_run& run, const std::string& row, int column) {
  return run.wait_for(
      [&](const screen& s) { return s.row(s.cursor_row()) == row && s.cursor_column() == column; });
}

// What the row shows of a line, as typed at a window `columns` wide: the
// row after the prompt, less the column the cursor stands in. The cases are
// written for the promised prompt; a prompt of another width gets a window
// as much wider or narrower, so that the room after it is the same.
struct row_case {
  const char* name;
  int columns;
  std::string typed;
  std::string shown;  // after texts().prompt
  int cursor_column;
};

void PrintTo(const row_case& c, std::ostream* out) { *out << c.name; }

class prompt_row : public ::testing::TestWithParam<row_case> {};

TEST_P(prompt_row, shows_the_end_of_the_line_within_the_row) {
  const row_case& c = GetParam();
  const int wider = texts().prompt_column - static_cast<int>(promised::prompt.size());
  terminal_run run = run_in(c.columns + wider);
  // The first screen, however the window's width wraps its banner.
  ASSERT_TRUE(prompt_row_reads(run, texts().prompt_row, texts().prompt_column));
  int row = run.shown().cursor_row();
  run.type(c.typed);
  EXPECT_TRUE(prompt_row_reads(run, texts().prompt + c.shown, c.cursor_column + wider))
      << "the row reads \"" << run.shown().row(run.shown().cursor_row()) << "\"";
  EXPECT_EQ(run.shown().cursor_row(), row);
  EXPECT_EQ(run.shown().row(row + 1), "") << "the line went beyond its row";
  EXPECT_TRUE(run.shown().history().empty()) << "the screen scrolled";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(typed, prompt_row, ::testing::Values(
    row_case{"fits", 80, "sw0rdfish", "sw0rdfish", 16},
    row_case{"longer_than_the_room", 40, "sw0rdfish" + repeat("x", 50) + "END", repeat("x", 29) + "END", 39},
    row_case{"139_at_20_columns", 20, repeat("s", 136) + "END", "sssssssssEND", 19},
    row_case{"wide_characters", 20, "秘密の言葉です", "密の言葉です", 19},
    row_case{"backspace_across_the_rooms_edge", 30, repeat("b", 30) + repeat("\x7f", 15), repeat("b", 15), 22},
    row_case{"ctrl_u_then_more", 80, "sw0rdfish\x15" "again", "again", 12},
    row_case{"ctrl_w", 80, "one two\x17", "one", 11},
    row_case{"arrows_and_controls_show_as_nothing", 80, "kw\x1b[D\x1bOA\x01\t\x12int", "kwint", 12},
    row_case{"bracketed_paste_markers", 80, "\x1b[200~pasted\x1b[201~", "pasted", 13}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A resize draws the row again for the new width, from the whole line.
TEST(prompt_row, is_drawn_again_when_the_window_is_resized) {
  terminal_run run = run_in(80);
  wait_for_first_screen(run);
  std::string line = "sw0rdfish" + repeat("r", 40) + "END";
  run.type(line);
  ASSERT_TRUE(prompt_row_reads(run, texts().prompt + line,
                               texts().prompt_column + static_cast<int>(line.size())));
  run.resize(24, 30);
  EXPECT_TRUE(
      prompt_row_reads(run, texts().prompt + line.substr(line.size() - prompt_room(30)), 29))
      << "the row reads \"" << run.shown().row(5) << "\"";
  run.resize(24, 80);
  EXPECT_TRUE(prompt_row_reads(run, texts().prompt + line,
                               texts().prompt_column + static_cast<int>(line.size())))
      << "the row reads \"" << run.shown().row(5) << "\"";
  refuse(run, "");
}

// Whether process `pid` waits in a ppoll() now, as /proc says: the
// program's wait for input, not its wait for the rest of a sequence.
bool waits_for_input(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(call >> number) && number == SYS_ppoll;
}

// How many reads process `pid` has made, as /proc says.
long long reads_made(pid_t pid) {
  std::string line = proc_line(pid, "io", "syscr:");
  return line.empty() ? -1 : std::stoll(line.substr(6));
}

// The Escape key pressed alone is taken for nothing once no more of a
// sequence comes, and the key after it counts.
TEST(prompt_row, takes_the_escape_key_alone_for_nothing) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("ab");
  ASSERT_TRUE(prompt_row_reads(run, prompt_with("ab"), texts().prompt_column + 2));
  ASSERT_TRUE(run.wait_for([&](const screen&) { return waits_for_input(run.pid()); }));
  long long reads = reads_made(run.pid());
  run.type("\x1b");
  // Read, and the wait for the rest of a sequence over: waiting for input
  // again, with nothing else typed.
  ASSERT_TRUE(run.wait_for(
      [&](const screen&) { return reads_made(run.pid()) > reads && waits_for_input(run.pid()); }));
  run.type("c");
  EXPECT_TRUE(prompt_row_reads(run, prompt_with("abc"), texts().prompt_column + 3))
      << "the row reads \"" << run.shown().row(5) << "\"";
}

// A paste of several lines: the first is the line read, and nothing of the
// rest is ever written.
TEST(prompt_row, takes_the_first_line_of_a_paste_and_never_shows_the_rest) {
  terminal_run run;
  wait_for_first_screen(run);
  std::size_t mark = run.mark();
  run.type("first-line\rsecond-sekr\rthird-sekr\r");
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) == 1 && s.row(2) == texts().refusal && at(s, 4, texts().prompt_column);
  }));
  EXPECT_EQ(run.output().find("sekr", mark), std::string::npos);
  // Nothing else was taken for a line: the next one is the exit keyword.
  reach_the_pause(run);
  EXPECT_EQ(refusals(run), 1u);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

// Ctrl-D on a line typed so far hands it over as a canonical line does, and
// the line goes on; a second one right after ends the line.
TEST(prompt_row, ctrl_d_twice_ends_a_line_typed_so_far) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("sekr\x04\x04");
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) == 1 && s.row(2) == texts().refusal && at(s, 4, texts().prompt_column);
  }));
  run.type("kwi\x04nt\x04\x04");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(s.cursor_row()) == texts().pause_row && s.cursor_column() == texts().pause_column;
  })) << "the exit keyword typed in two parts was not taken";
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

// Whatever the terminal's settings when the program starts, the prompt
// reads lines, and the settings are put back at the end.
struct settings_case {
  const char* name;
  tcflag_t input_set;
  tcflag_t input_cleared;
  tcflag_t local_cleared;
  std::string enter;
};

void PrintTo(const settings_case& c, std::ostream* out) { *out << c.name; }

class started_with : public ::testing::TestWithParam<settings_case> {};

TEST_P(started_with, reads_lines_and_puts_the_settings_back) {
  const settings_case& c = GetParam();
  terminal_setup setup;
  setup.input_flags_set = c.input_set;
  setup.input_flags_cleared = c.input_cleared;
  setup.local_flags_cleared = c.local_cleared;
  terminal_run run(setup);
  wait_for_first_screen(run);
  run.type("sekr");
  EXPECT_TRUE(prompt_row_reads(run, prompt_with("sekr"), texts().prompt_column + 4)) << "not drawn";
  run.type(c.enter);
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) == 1 && s.row(2) == texts().refusal && at(s, 4, texts().prompt_column);
  })) << "the line was not ended";
  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(settings, started_with, ::testing::Values(
    settings_case{"usual", 0, 0, 0, "\r"},
    settings_case{"icrnl_off", 0, ICRNL, 0, "\r"},
    settings_case{"igncr_on", IGNCR, 0, 0, "\r"},
    settings_case{"inlcr_on_enter_as_lf", INLCR, 0, 0, "\n"},
    settings_case{"echo_off", 0, 0, ECHO, "\r"},
    settings_case{"icanon_off", 0, 0, ICANON, "\r"},
    settings_case{"enter_as_cr_lf", 0, ICRNL, 0, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Ctrl-C, Ctrl-\, SIGTERM and SIGHUP (a hang-up, or the session's end) at
// the prompt: the prompt's row is emptied in
// place, the program ends by the signal, with no core, and the terminal's
// settings are the caller's again.
struct ending_case {
  const char* name;
  int number;
  const char* typed;  // the key that sends it, or null to send it with kill()
};

void PrintTo(const ending_case& c, std::ostream* out) { *out << c.name; }

class ended_at_the_prompt : public ::testing::TestWithParam<ending_case> {};

TEST_P(ended_at_the_prompt, empties_the_row_and_puts_the_settings_back) {
  const ending_case& c = GetParam();
  terminal_run run;
  wait_for_first_screen(run);
  run.type("sw0rdfish");
  ASSERT_TRUE(prompt_row_reads(run, prompt_with("sw0rdfish"), texts().prompt_column + 9));
  EXPECT_FALSE(same_settings(run.settings(), run.settings_before())) << "not the program's own";
  if (c.typed != nullptr)
    run.type(c.typed);
  else
    ASSERT_TRUE(run.signal(c.number));
  process_status status = run.wait_for_exit();
  EXPECT_EQ(status, process_status::ended_by(c.number));
  EXPECT_FALSE(status.core_written());
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  EXPECT_EQ(run.shown().row(5), "");
  EXPECT_TRUE(at(run.shown(), 5, 0));
  EXPECT_TRUE(
      shows(run.shown(), {texts().first_screen.begin(), texts().first_screen.end() - 1}, 0, true));
}

INSTANTIATE_TEST_SUITE_P(signals, ended_at_the_prompt,
                         ::testing::Values(ending_case{"ctrl_c", SIGINT, "\x03"},
                                           ending_case{"ctrl_backslash", SIGQUIT, "\x1c"},
                                           ending_case{"sigterm", SIGTERM, nullptr},
                                           ending_case{"sighup", SIGHUP, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevallion::e2e
