/*
 * Compares a terminal's screen with expected text and drives a run from one known screen to the
 * next. The steps for the first and the refused screen wait for a few telltale rows and the
 * cursor, then compare the whole screen, so that a mismatch names its row. A failed wait returns
 * from its helper only, and the caller runs on unless it checks.
 */
#include "login_screens.h"

namespace trevallion::e2e {

const std::vector<std::string> first_screen = {
    "", " Red Hat Linux 7.2", " Kernel 2.4.3 compiled on Nov 23rd 2001", "", "", "Login:"};
const std::vector<std::string> refused_screen = {"", "", "Login incorrect.", "", "Login:"};

::testing::AssertionResult shows(const screen& s, const std::vector<std::string>& lines, int top,
                                 bool rest_may_vary) {
  // Eight lines from row 5 on 24 rows: rows 5 to 12 are compared, and 13 to 23 must be empty.
  int bottom = rest_may_vary ? top + static_cast<int>(lines.size()) : s.rows();
  for (int row = top; row < bottom; ++row) {
    std::size_t index = static_cast<std::size_t>(row - top);
    std::string expected = index < lines.size() ? lines[index] : "";
    if (s.row(row) != expected)
      return ::testing::AssertionFailure()
             << "row " << row << " reads \"" << s.row(row) << "\", not \"" << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

bool at(const screen& s, int row, int column) {
  return s.cursor_row() == row && s.cursor_column() == column;
}

std::size_t refusals(const terminal_run& run) {
  std::size_t count = 0;
  // Without the step past each match, find would return the same one forever.
  for (std::size_t at = 0; (at = run.output().find("Login incorrect.", at)) != std::string::npos;
       ++at)
    ++count;
  return count;
}

void wait_for_first_screen(terminal_run& run) {
  // "Login:" fills columns 0 to 5 and a blank follows, hence 7.
  ASSERT_TRUE(run.wait_for([](const screen& s) { return s.row(5) == "Login:" && at(s, 5, 7); }));
  EXPECT_TRUE(shows(run.shown(), first_screen));
}

void refuse(terminal_run& run, std::string_view line) {
  // Counted before typing, since an earlier refusal may have left the same rows on the screen.
  std::size_t before = refusals(run);
  run.type(std::string(line) + "\r");
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) > before && s.row(2) == "Login incorrect." && s.row(4) == "Login:" &&
           at(s, 4, 7);
  }));
  EXPECT_TRUE(shows(run.shown(), refused_screen));
}

void reach_the_pause(terminal_run& run) {
  run.type("kwint\r");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(s.cursor_row()) == "Press any key to continue . . ." && s.cursor_column() == 32;
  }));
}

void expect_farewell_below_the_banner(const terminal_run& run) {
  EXPECT_TRUE(shows(
      run.shown(),
      {"Login: kwint", "", "Exiting...", "Trevallion", "", " Made by the Trevallion developers",
       " https://trevallion.example/", "Press any key to continue . . ."},
      5));
  EXPECT_TRUE(at(run.shown(), 12, 32));
  // The banner's last line is left out: row 5 now reads "Login: kwint".
  EXPECT_TRUE(shows(run.shown(), {first_screen.begin(), first_screen.end() - 1}, 0, true))
      << "the exit path clears nothing";
}

}  // namespace trevallion::e2e
