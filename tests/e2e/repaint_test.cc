// Ctrl-L at the prompt paints the whole screen again from the loop's screen,
// with the line typed so far as a resize shows it; in the pause it is a key
// like any other, and ends the pause.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "screen.h"

namespace trevallion::e2e {
namespace {

constexpr std::string_view ctrl_l = "\x0c";

// What the output from `mark` on shows on a screen of its own, blank when
// it starts: the whole screen only where all of it was painted again.
struct painted {
  std::vector<std::string> rows;
  int cursor_row = -1;
  int cursor_column = -1;
};

painted painted_since(const terminal_run& run, std::size_t mark) {
  screen fresh(run.shown().rows(), run.shown().columns());
  fresh.feed(std::string_view(run.output()).substr(mark));
  painted shown;
  for (int row = 0; row < fresh.rows(); ++row) shown.rows.push_back(fresh.row(row));
  shown.cursor_row = fresh.cursor_row();
  shown.cursor_column = fresh.cursor_column();
  return shown;
}

std::string describe(const painted& p) {
  std::string text;
  for (std::size_t row = 0; row < p.rows.size(); ++row)
    if (!p.rows[row].empty()) text += std::to_string(row) + ": \"" + p.rows[row] + "\"\n";
  return text + "cursor at " + std::to_string(p.cursor_row) + ", " +
         std::to_string(p.cursor_column);
}

bool same(const painted& a, const painted& b) {
  return a.rows == b.rows && a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column;
}

// Waits until the output from `mark` on paints `rows` from the top, the
// cursor at `row`, `column`, and says what it painted.
painted wait_for_painted(terminal_run& run, std::size_t mark, const std::vector<std::string>& rows,
                         int row, int column) {
  painted shown;
  run.wait_for([&](const screen&) {
    shown = painted_since(run, mark);
    std::vector<std::string> top(shown.rows.begin(),
                                 shown.rows.begin() + static_cast<std::ptrdiff_t>(rows.size()));
    return top == rows && shown.cursor_row == row && shown.cursor_column == column;
  });
  return shown;
}

std::vector<std::string> first_screen_with(const std::string& prompt_row) {
  std::vector<std::string> rows = texts().first_screen;
  rows.back() = prompt_row;
  return rows;
}

// A line half typed, longer than a narrow window's row has room for: Ctrl-L
// paints what the resize to that window painted, the whole screen again.
TEST(ctrl_l_at_the_prompt, paints_the_screen_again_as_a_resize_does) {
  terminal_run run;
  wait_for_first_screen(run);
  std::string line = "sw0rdfish" + std::string(40, 'r') + "END";
  run.type(line);
  ASSERT_TRUE(run.wait_for([&](const screen& s) { return s.row(5) == texts().prompt + line; }));
  std::size_t resized = run.mark();
  run.resize(24, 40);
  std::vector<std::string> expected =
      first_screen_with(texts().prompt + line.substr(line.size() - prompt_room(40)));
  painted after_resize = wait_for_painted(run, resized, expected, 5, 39);
  ASSERT_EQ(after_resize.rows[5], expected[5]) << describe(after_resize);
  std::size_t asked = run.mark();
  run.type(ctrl_l);
  painted after_ctrl_l = wait_for_painted(run, asked, expected, 5, 39);
  EXPECT_TRUE(same(after_ctrl_l, after_resize)) << "after Ctrl-L:\n"
                                                << describe(after_ctrl_l) << "\nafter the resize:\n"
                                                << describe(after_resize);
  EXPECT_TRUE(shows(run.shown(), expected));
  EXPECT_TRUE(run.shown().history().empty()) << "the screen scrolled";
}

// The line survives the Ctrl-L: its two halves make the exit keyword, and
// the screen painted is the refused one the prompt stands on.
TEST(ctrl_l_at_the_prompt, keeps_the_line_typed_so_far) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "sw0rdfish");
  run.type("kwi");
  ASSERT_TRUE(run.wait_for([](const screen& s) { return s.row(4) == prompt_with("kwi"); }));
  std::size_t asked = run.mark();
  run.type(ctrl_l);
  std::vector<std::string> expected = texts().refused_screen;
  expected.back() = prompt_with("kwi");
  painted shown = wait_for_painted(run, asked, expected, 4, 10);
  EXPECT_EQ(shown.rows[4], prompt_with("kwi")) << describe(shown);
  EXPECT_TRUE(shows(run.shown(), expected));
  run.type("nt\r");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(s.cursor_row()) == texts().pause_row && s.cursor_column() == texts().pause_column;
  })) << "the line typed around Ctrl-L was not the exit keyword";
}

TEST(ctrl_l_in_the_pause, ends_the_pause) {
  terminal_run run;
  wait_for_first_screen(run);
  reach_the_pause(run);
  expect_farewell_below_the_banner(run);
  run.type(ctrl_l);
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(at(run.shown(), 13, 0)) << "the pause did not end";
}

}  // namespace
}  // namespace trevallion::e2e
