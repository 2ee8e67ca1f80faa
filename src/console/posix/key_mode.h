#pragma once

#include <termios.h>

#include <chrono>

namespace trevallion {

/// While alive, the terminal on `fd` hands over every key as it is pressed,
/// without echoing it: canonical mode, echo and output flow control (so that
/// Ctrl-S and Ctrl-Q are keys too) are off, nothing else changes.
/// The destructor puts the settings back exactly as they were. So do
/// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C included, which still signals)
/// while it is alive, before they end the process as they would have anyway;
/// and so does SIGTSTP (Ctrl-Z) before the process stops, with key mode taken
/// again on SIGCONT once the process is the terminal's foreground (and the
/// continuing noted for a `resume_watch` alive before it). A signal
/// that was ignored when it came alive stays ignored. Only one may be alive
/// at a time.
class key_mode {
 public:
  explicit key_mode(int fd);
  ~key_mode();
  key_mode(const key_mode&) = delete;
  key_mode& operator=(const key_mode&) = delete;

 private:
  int fd_;
  bool changed_ = false;
};

/// How long the rest of an escape sequence may trail what came of it so
/// far. Over a slow link the bytes of one key may come apart; every key that
/// starts with ESC costs this wait once more after its last byte, which no
/// one notices at a "press any key" prompt.
inline constexpr std::chrono::milliseconds escape_sequence_wait{30};

/// Waits for one key press on `fd`, a terminal in key mode. A key that sends
/// several bytes (an arrow key sends an escape sequence) counts as one, also
/// when the bytes after its ESC come up to `sequence_wait` later, and
/// everything else still waiting to be read is discarded, so that none of it
/// reaches whoever reads the terminal next. Returns the errno value of a read
/// that failed, or 0.
int wait_for_key_press(int fd, std::chrono::milliseconds sequence_wait = escape_sequence_wait);

}  // namespace trevallion
