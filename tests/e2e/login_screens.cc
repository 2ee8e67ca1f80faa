#include "login_screens.h"

#include <algorithm>

#include "promised_texts.h"

namespace trevallion::e2e {

using promised::indented;

const std::vector<std::string> first_screen = {
    "", indented(promised::banner_first_line), indented(promised::banner_second_line), "",
    "", std::string(promised::prompt_row)};
const std::vector<std::string> refused_screen = {"", "", std::string(promised::refusal), "",
                                                 std::string(promised::prompt_row)};

namespace {
const int prompt_column = static_cast<int>(promised::prompt.size());
// The cursor stands a space after the pause's prompt, as after the login
// prompt.
const int pause_column = static_cast<int>(promised::pause_prompt.size()) + 1;
}  // namespace

::testing::AssertionResult shows(const screen& s, const std::vector<std::string>& lines, int top,
                                 bool rest_may_vary) {
  int bottom = rest_may_vary ? top + static_cast<int>(lines.size()) : s.rows();
  for (int row = top; row < bottom; ++row) {
    std::size_t index = static_cast<std::size_t>(row - top);
    std::string expected = index < lines.size() ? lines[index] : "";
    if (s.row(row) != expected)
      return ::testing::AssertionFailure() << "row " << row << " reads \"" << s.row(row)
                                           << "\", not \"" << expected << "\"; the screen:\n"
                                           << s.picture();
  }
  return ::testing::AssertionSuccess();
}

bool at(const screen& s, int row, int column) {
  return s.cursor_row() == row && s.cursor_column() == column;
}

std::size_t refusals(const terminal_run& run) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = run.output().find(promised::refusal, at)) != std::string::npos;
       ++at)
    ++count;
  return count;
}

// Whether the row the cursor stands on holds a prompt with the cursor after
// it: the prompt ends in a space, which a row does not keep.
bool cursor_after_a_prompt(const screen& s, int row) {
  std::string shown = s.row(row);
  return !shown.empty() && at(s, row, static_cast<int>(shown.size()) + 1);
}

// Whether rows `top` on down are empty but for those `filled`, and every
// row below them too. Only the layout: the words are the promised tests'.
bool laid_out(const screen& s, const std::vector<int>& filled) {
  for (int row = 0; row < s.rows(); ++row) {
    bool wanted = std::find(filled.begin(), filled.end(), row) != filled.end();
    if (s.row(row).empty() == wanted) return false;
  }
  return true;
}

// The program's clear starts with the cursor's move home; Wine, which draws
// its console again with its own escapes, moves home to draw it, and never
// erases the whole screen.
bool cleared_since(const terminal_run& run, std::size_t mark) {
  return run.output().find("\x1b[H", mark) != std::string::npos;
}

void wait_for_first_screen(terminal_run& run) {
  // The banner's two rows and the prompt's, whatever their words: a test
  // that compares the words is `expect_the_promised_first_screen`.
  ASSERT_TRUE(run.wait_for(
      [](const screen& s) {
        return laid_out(s, {1, 2, 5}) && cursor_after_a_prompt(s, 5);
      },
      "the first screen (a banner of two rows, the prompt below it, the cursor after it)"));
}

void expect_the_promised_first_screen(const terminal_run& run) {
  EXPECT_TRUE(shows(run.shown(), first_screen));
  EXPECT_TRUE(at(run.shown(), 5, prompt_column));
}

void refuse(terminal_run& run, std::string_view line) {
  std::size_t mark = run.mark();
  run.type(std::string(line) + "\r");
  // The screen cleared after the burst, the refusal on its row and the
  // prompt below it, whatever their words.
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) {
        return cleared_since(run, mark) && laid_out(s, {2, 4}) && cursor_after_a_prompt(s, 4);
      },
      "the refused screen (the refusal on row 2, the prompt on row 4, the cursor after it)"));
}

void expect_the_promised_refused_screen(const terminal_run& run) {
  EXPECT_TRUE(shows(run.shown(), refused_screen));
  EXPECT_TRUE(at(run.shown(), 4, prompt_column));
}

void reach_the_pause(terminal_run& run) {
  run.type(std::string(promised::exit_keyword) + "\r");
  ASSERT_TRUE(run.wait_for(
      [](const screen& s) {
        return s.row(s.cursor_row()) == promised::pause_prompt && s.cursor_column() == pause_column;
      },
      "the pause, the cursor after its prompt"));
}

void expect_farewell_below_the_banner(const terminal_run& run) {
  EXPECT_TRUE(shows(run.shown(),
                    {std::string(promised::prompt) + std::string(promised::exit_keyword), "",
                     std::string(promised::farewell), std::string(promised::title), "",
                     indented(promised::credits_first_line),
                     indented(promised::credits_second_line), std::string(promised::pause_prompt)},
                    5));
  EXPECT_TRUE(at(run.shown(), 12, pause_column));
  EXPECT_TRUE(shows(run.shown(), {first_screen.begin(), first_screen.end() - 1}, 0, true))
      << "the exit path clears nothing";
}

}  // namespace trevallion::e2e
