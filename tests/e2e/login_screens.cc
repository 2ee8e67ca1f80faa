#include "login_screens.h"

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

void wait_for_first_screen(terminal_run& run) {
  ASSERT_TRUE(run.wait_for(
      [](const screen& s) { return s.row(5) == promised::prompt_row && at(s, 5, prompt_column); },
      "the first screen, the cursor after its prompt"));
  EXPECT_TRUE(shows(run.shown(), first_screen));
}

void refuse(terminal_run& run, std::string_view line) {
  std::size_t before = refusals(run);
  run.type(std::string(line) + "\r");
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) {
        return refusals(run) > before && s.row(2) == promised::refusal &&
               s.row(4) == promised::prompt_row && at(s, 4, prompt_column);
      },
      "the refused screen, the cursor after its prompt"));
  EXPECT_TRUE(shows(run.shown(), refused_screen));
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
