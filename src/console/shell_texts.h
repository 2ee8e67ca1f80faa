#pragma once

#include <string_view>

namespace trevallion::shell_texts {

// The bytes the consoles write for the shell's "cls" and "pause" wherever
// they write bytes rather than paint a console window: on a terminal, into
// a pipe or a file, on every platform alike.

/// "cls" empties the whole buffer, so three sequences:
///   ESC [ H    cursor position: to the top left corner
///   ESC [ 2 J  erase in display: the whole screen
///   ESC [ 3 J  erase in display: the saved lines above it, the scrollback
/// (an xterm extension that tmux and the Linux console share; a terminal
/// without it ignores it). GNU screen, and tmux with its scroll-on-clear,
/// move the screen into their history at ESC [ 2 J, and GNU screen keeps it
/// there: on a terminal a person types at, the console empties the screen in
/// place first, so that what they move there holds nothing typed.
inline constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

/// What "pause" writes before it waits for a key, and after the key.
inline constexpr std::string_view pause_prompt = "Press any key to continue . . . ";
inline constexpr std::string_view pause_end = "\n";

}  // namespace trevallion::shell_texts
