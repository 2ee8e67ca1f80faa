#pragma once

// An interactive shell on a test's terminal, as the job-control, resume and
// history tests drive it: what starts it, and waits for what the shell
// itself says.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"

namespace trevallion::e2e {

/// Every row of a screen, and where its cursor stands: what a screen drawn
/// again after a stop must equal.
struct screen_state {
  std::vector<std::string> rows;
  int cursor_row = 0;
  int cursor_column = 0;

  bool operator==(const screen_state&) const = default;
};

screen_state state_of(const screen& s);
void PrintTo(const screen_state& state, std::ostream* out);

/// `shell` (bash or dash) interactive, with "$ " for its prompt. bash runs
/// without line editing, which leaves the terminal's settings alone at its
/// prompt, as dash does, so that what stands there is what the program left.
program_command interactive_shell(const std::string& shell);

/// Waits for the shell's prompt, written beyond `mark`, with the cursor
/// after it: the shell has taken the terminal back and reads a command.
bool wait_for_shell_prompt(terminal_run& run, std::size_t mark);

/// Has the shell print more lines than the screen has rows (`seq 100`), so
/// that all it stood over scrolls into the history; waits for its prompt
/// after them.
bool scroll_the_screen_away(terminal_run& run);

/// Asks the shell with `jobs` until it answers that its job is stopped, read
/// from what it wrote after the command's echo up to its next prompt; false
/// if it never does within 30 s. A job's processes stop one by one, and the
/// shell counts the job as stopped only once it has seen every one of them
/// stop; its `fg`, `bg` and `kill` act on what it counts.
bool wait_for_stopped_job(terminal_run& run);

}  // namespace trevallion::e2e
