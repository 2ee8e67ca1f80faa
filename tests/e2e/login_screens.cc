#include "login_screens.h"

#include <algorithm>
#include <stdexcept>

#include "promised_texts.h"

namespace trevallion::e2e {

using promised::indented;

namespace {

const std::vector<std::string> promised_first_screen = {
    "", indented(promised::banner_first_line), indented(promised::banner_second_line), "",
    "", std::string(promised::prompt_row)};
const std::vector<std::string> promised_refused_screen = {"", "", std::string(promised::refusal),
                                                          "", std::string(promised::prompt_row)};
const int promised_prompt_column = static_cast<int>(promised::prompt.size());

std::string without_end_blanks(std::string_view row) {
  std::size_t end = row.find_last_not_of(' ');
  return std::string(row.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// `bytes` cut at each line break, as rows.
std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    std::size_t end = bytes.find('\n', from);
    lines.emplace_back(bytes.substr(from, end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

std::vector<std::string> rows_of(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  rows.reserve(lines.size());
  for (const std::string& line : lines) rows.push_back(without_end_blanks(line));
  return rows;
}

[[noreturn]] void unreadable(std::string_view what, std::string_view output) {
  throw std::runtime_error("the program's " + std::string(what) +
                           " is not where its screens put it, in what it wrote: \"" +
                           std::string(output) + "\"");
}

// The program writes everything through a pipe as on a terminal, with the
// clear as an escape before the screen's first line break.
shown_texts read_shown_texts() {
  shown_texts t;
  t.first_screen_bytes = run_piped("").output;
  std::size_t clear_end = t.first_screen_bytes.find('\n');
  if (clear_end == std::string::npos) unreadable("first screen", t.first_screen_bytes);
  const std::string clear = t.first_screen_bytes.substr(0, clear_end);
  std::vector<std::string> lines =
      lines_of(std::string_view(t.first_screen_bytes).substr(clear_end));
  t.first_screen = rows_of(lines);
  t.prompt = lines.back();
  t.prompt_row = t.first_screen.back();
  t.prompt_column = static_cast<int>(t.prompt.size());

  std::string refused = run_piped("x\n").output;
  std::size_t last_clear = refused.rfind(clear);
  if (!refused.starts_with(t.first_screen_bytes) || last_clear < t.first_screen_bytes.size())
    unreadable("refused screen", refused);
  t.refused_bytes = refused.substr(last_clear);
  t.refused_screen = rows_of(lines_of(std::string_view(t.refused_bytes).substr(clear.size())));
  if (t.refused_screen.size() < 3) unreadable("refusal", refused);
  t.refusal = t.refused_screen[t.refused_screen.size() - 3];

  // The key that ends the pause is followed by a line break.
  std::string ended = run_piped("kwint\nx").output;
  if (!ended.starts_with(t.first_screen_bytes) || !ended.ends_with('\n'))
    unreadable("farewell", ended);
  t.farewell_bytes = ended.substr(t.first_screen_bytes.size());
  lines = lines_of(std::string_view(t.farewell_bytes).substr(0, t.farewell_bytes.size() - 1));
  t.pause_prompt = lines.back();
  t.pause_row = without_end_blanks(t.pause_prompt);
  t.pause_column = static_cast<int>(t.pause_prompt.size());
  t.farewell = rows_of(lines);
  auto words = std::find_if(t.farewell.begin(), t.farewell.end(),
                            [](const std::string& row) { return !row.empty(); });
  if (words == t.farewell.end()) unreadable("farewell", ended);
  t.farewell_line = *words;
  return t;
}

}  // namespace

const shown_texts& texts() {
  static const shown_texts texts = read_shown_texts();
  return texts;
}

std::size_t prompt_room(int columns) {
  return static_cast<std::size_t>(columns - texts().prompt_column - 1);
}

std::string prompt_with(std::string_view typed) {
  std::string row = texts().prompt;
  row.append(typed);
  return row;
}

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
  for (std::size_t at = 0; (at = run.output().find(texts().refusal, at)) != std::string::npos; ++at)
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
  EXPECT_TRUE(shows(run.shown(), promised_first_screen));
  EXPECT_TRUE(at(run.shown(), 5, promised_prompt_column));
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
  EXPECT_TRUE(shows(run.shown(), promised_refused_screen));
  EXPECT_TRUE(at(run.shown(), 4, promised_prompt_column));
}

void reach_the_pause(terminal_run& run) {
  run.type(std::string(promised::exit_keyword) + "\r");
  ASSERT_TRUE(run.wait_for(
      [](const screen& s) {
        return s.row(s.cursor_row()) == texts().pause_row &&
               s.cursor_column() == texts().pause_column;
      },
      "the pause, the cursor after its prompt"));
}

void expect_farewell_below_the_banner(const terminal_run& run) {
  std::vector<std::string> below = {prompt_with(promised::exit_keyword)};
  below.insert(below.end(), texts().farewell.begin(), texts().farewell.end());
  EXPECT_TRUE(shows(run.shown(), below, 5));
  EXPECT_TRUE(at(run.shown(), 4 + static_cast<int>(below.size()), texts().pause_column));
  const std::vector<std::string>& first = texts().first_screen;
  EXPECT_TRUE(shows(run.shown(), {first.begin(), first.end() - 1}, 0, true))
      << "the exit path clears nothing";
}

}  // namespace trevallion::e2e
