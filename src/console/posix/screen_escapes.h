#pragma once

#include <string_view>

namespace trevallion::escapes {

/// Erases the cursor's row, then the display from the top to the cursor:
/// every row that can hold what was typed, moving nothing into a history as
/// an erase of the whole screen, or from home, may (GNU screen, tmux). The
/// row first: a multiplexer that turns an erase above into a scroll down to
/// the cursor's row (tmux on its terminal's main screen, as byobu runs it)
/// then scrolls only rows that never held anything typed.
inline constexpr std::string_view erase_to_cursor = "\x1b[2K\x1b[1J";

inline constexpr std::string_view row_start = "\r";

/// Empties the cursor's row; the cursor at its start.
inline constexpr std::string_view erase_row = "\r\x1b[2K";

inline constexpr std::string_view erase_rest_of_row = "\x1b[K";

inline constexpr std::string_view cursor_home = "\x1b[H";

}  // namespace trevallion::escapes
