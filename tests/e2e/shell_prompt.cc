/*
 * Judges what an interactive shell has done by two signs together: text in the run's output beyond
 * a mark, and the prompt alone on the cursor's row. A mark is taken before the command is typed,
 * so that a quick answer cannot fall ahead of it.
 */
#include "shell_prompt.h"

#include <chrono>

#include "screen.h"

namespace trevallion::e2e {

screen_state state_of(const screen& s) {
  screen_state state;
  for (int row = 0; row < s.rows(); ++row) state.rows.push_back(s.row(row));
  state.cursor_row = s.cursor_row();
  state.cursor_column = s.cursor_column();
  return state;
}

void PrintTo(const screen_state& state, std::ostream* out) {
  for (const std::string& row : state.rows) *out << "\n|" << row;
  *out << "\ncursor at " << state.cursor_row << ", " << state.cursor_column;
}

program_command interactive_shell(const std::string& shell) {
  if (shell == "/bin/bash")
    return {{shell, "--norc", "--noprofile", "--noediting", "-i"}, {"PS1=$ "}};
  return {{shell, "-i"}, {"PS1=$ "}};
}

bool wait_for_shell_prompt(terminal_run& run, std::size_t mark) {
  return run.wait_for([&](const screen& s) {
    // The screen gives its rows without the blanks at their end, so the prompt "$ " reads as "$"
    // there.
    return run.output().find("$ ", mark) != std::string::npos && s.row(s.cursor_row()) == "$";
  });
}

bool scroll_the_screen_away(terminal_run& run) {
  std::size_t mark = run.mark();
  run.type("seq 100\r");
  return run.wait_for([&](const screen& now) {
    // The leading newline passes over the echoed "seq 100", where a space stands before the 100.
    std::size_t last = run.output().find("\n100\r\n", mark);
    return last != std::string::npos && run.output().find("$ ", last) != std::string::npos &&
           now.row(now.cursor_row()) == "$" && now.row(now.cursor_row() - 1) == "100";
  });
}

bool wait_for_stopped_job(terminal_run& run) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // A fresh mark each round keeps the answer to an earlier `jobs` from being read again.
    std::size_t mark = run.mark();
    run.type("jobs\r");
    if (!wait_for_shell_prompt(run, mark)) return false;
    std::size_t answer = run.output().find("jobs", mark);
    if (answer != std::string::npos &&
        run.output().find("Stopped", answer + 4) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace trevallion::e2e
