#pragma once

// The login screen's screens as a user sees them on a terminal of 24 rows,
// and the steps that bring each of them up.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "screen.h"

namespace trevallion::e2e {

/// The program's own texts as it shows them, each found by its place in
/// what the program writes through a pipe (the prompt ends its first
/// screen, the refusal stands two rows above the prompt of the refused one,
/// the pause's prompt ends what the exit keyword writes), once a test
/// binary. Tests of what the program does compare with these, so that a
/// change of a word fails only the tests of the words, which compare with
/// the promise (tests/promised_texts.h): `expect_the_promised_first_screen`,
/// `expect_the_promised_refused_screen` and the pipe tests' first screens.
struct shown_texts {
  /// Each screen's rows, from the top, as a screen shows them: with no
  /// blanks at a row's end.
  std::vector<std::string> first_screen;    ///< the banner and the prompt
  std::vector<std::string> refused_screen;  ///< the refusal and the prompt
  /// The rows below the prompt's after the exit keyword, to the pause's.
  std::vector<std::string> farewell;

  std::string prompt;      ///< with its blanks: the cursor stands after them
  std::string prompt_row;  ///< the prompt's row with nothing typed
  int prompt_column = 0;   ///< where the cursor stands after the prompt
  std::string refusal;
  std::string farewell_line;  ///< the first of the farewell's rows that holds words
  std::string pause_prompt;
  std::string pause_row;  ///< the pause's prompt as its row shows it
  int pause_column = 0;

  /// The bytes written through a pipe: the first screen (clear included),
  /// the refused screen after a burst, and what the exit keyword writes up
  /// to the pause's prompt.
  std::string first_screen_bytes;
  std::string refused_bytes;
  std::string farewell_bytes;
};
const shown_texts& texts();

/// The prompt's row with `typed` after the prompt.
std::string prompt_with(std::string_view typed);

/// How much of a typed line the prompt's row shows on a screen `columns`
/// wide: the columns after the prompt, less the one the cursor stands in.
std::size_t prompt_room(int columns);

/// The rows from `top` down must read `lines`, and unless `rest_may_vary`,
/// every row below them be empty.
::testing::AssertionResult shows(const screen& s, const std::vector<std::string>& lines,
                                 int top = 0, bool rest_may_vary = false);

/// Whether the cursor stands at `row`, `column`.
bool at(const screen& s, int row, int column);

/// How many refusals the program has written so far.
std::size_t refusals(const terminal_run& run);

/// Whether row `row` holds a prompt with the cursor after it: the prompt
/// ends in a space, which a row does not keep.
bool cursor_after_a_prompt(const screen& s, int row);

/// Whether the rows `filled` hold something and every other row nothing:
/// a screen's layout, whatever its words.
bool laid_out(const screen& s, const std::vector<int>& filled);

/// Whether the screen was cleared (ESC [ 2 J) in what was written beyond
/// `mark`.
bool cleared_since(const terminal_run& run, std::size_t mark);

/// Waits for the first screen's layout (two rows of banner, the prompt
/// below them, the cursor after it), whatever its words, so that only the
/// tests of the words fail when a word changes.
void wait_for_first_screen(terminal_run& run);

/// The first screen with the promised words, the cursor after its prompt:
/// the test of the words.
void expect_the_promised_first_screen(const terminal_run& run);

/// Types `line` and waits for the refused screen's layout (the screen
/// cleared after it was typed, the refusal on row 2, the prompt on row 4,
/// the cursor after it), whatever its words.
void refuse(terminal_run& run, std::string_view line);

/// The refused screen with the promised words, the cursor after its prompt.
void expect_the_promised_refused_screen(const terminal_run& run);

/// Types the exit keyword at the prompt and waits for the pause.
void reach_the_pause(terminal_run& run);

/// The screen in the pause after the exit keyword was typed at the first
/// screen: the farewell below the banner, with nothing cleared, and the
/// cursor after the pause's prompt.
void expect_farewell_below_the_banner(const terminal_run& run);

}  // namespace trevallion::e2e
