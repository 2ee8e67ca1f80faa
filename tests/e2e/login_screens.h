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

extern const std::vector<std::string> first_screen;
extern const std::vector<std::string> refused_screen;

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

/// The first screen with the promised words, the cursor after its prompt.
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
