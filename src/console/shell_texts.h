#pragma once

#include <string_view>

namespace trevallion::shell_texts {

// What the consoles write for the shell's "cls" and "pause" wherever they
// write bytes rather than paint a window: a terminal, a pipe or a file.

/// Cursor home, erase the screen, erase the scrollback (ESC [ 3 J: an xterm
/// extension shared by tmux and the Linux console, ignored elsewhere). GNU
/// screen, and tmux with scroll-on-clear, move the screen into their history
/// at ESC [ 2 J, so where a person types the console first empties the screen
/// in place: nothing typed goes there.
inline constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

/// Before "pause" waits for a key, and after it.
inline constexpr std::string_view pause_prompt = "Press any key to continue . . . ";
inline constexpr std::string_view pause_end = "\n";

}  // namespace trevallion::shell_texts
