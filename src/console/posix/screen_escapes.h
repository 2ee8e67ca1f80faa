#pragma once

#include <string_view>

/// The escape sequences the POSIX console writes, by what they do.
namespace trevallion::escapes {

/// Erase in line, the cursor's whole row, then erase in display from the
/// top to the cursor: every row that can hold what was typed. Neither moves
/// anything into a terminal's history, as an erase of the whole screen, or
/// one from the home position, may (GNU screen, tmux). The cursor's row goes
/// first: a multiplexer that turns an erase above into a scroll of the rows
/// down to the cursor's (tmux on its own terminal's main screen, as byobu
/// runs it) then scrolls only rows that never held anything typed.
inline constexpr std::string_view erase_to_cursor = "\x1b[2K\x1b[1J";

/// The cursor to the start of its row.
inline constexpr std::string_view row_start = "\r";

/// The cursor's row emptied, the cursor at its start.
inline constexpr std::string_view erase_row = "\r\x1b[2K";

/// Erase in line from the cursor to the row's end.
inline constexpr std::string_view erase_rest_of_row = "\x1b[K";

/// The cursor to the top left corner.
inline constexpr std::string_view cursor_home = "\x1b[H";

}  // namespace trevallion::escapes
