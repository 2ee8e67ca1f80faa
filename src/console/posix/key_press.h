#pragma once

#include <chrono>

namespace trevallion {

/// How long the rest of an escape sequence may trail its start over a slow
/// link. Every key that starts with ESC costs this wait after its last byte,
/// which no one notices at a "press any key" prompt.
inline constexpr std::chrono::milliseconds escape_sequence_wait{30};

/// Waits for one key press on terminal `fd` in the program's own mode. A key
/// that sends several bytes counts as one, even with the bytes after its ESC
/// up to `sequence_wait` late; everything else waiting is discarded, so none
/// of it reaches the terminal's next reader. Returns errno of a failed read,
/// or 0.
int wait_for_key_press(int fd, std::chrono::milliseconds sequence_wait = escape_sequence_wait);

}  // namespace trevallion
