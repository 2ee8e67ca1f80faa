#pragma once

#include <chrono>

namespace trevallion {

/// How long the rest of an escape sequence may trail what came of it so
/// far. Over a slow link the bytes of one key may come apart; every key that
/// starts with ESC costs this wait once more after its last byte, which no
/// one notices at a "press any key" prompt.
inline constexpr std::chrono::milliseconds escape_sequence_wait{30};

/// Waits for one key press on `fd`, a terminal in the program's own mode
/// (see `own_settings`). A key that sends several bytes (an arrow key sends
/// an escape sequence) counts as one, also when the bytes after its ESC come
/// up to `sequence_wait` later, and everything else still waiting to be read
/// is discarded, so that none of it reaches whoever reads the terminal next.
/// Returns the errno value of a read that failed, or 0.
int wait_for_key_press(int fd, std::chrono::milliseconds sequence_wait = escape_sequence_wait);

}  // namespace trevallion
