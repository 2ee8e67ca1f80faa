#pragma once

// Key presses from a Windows console's input. Windows only.

#include "console/windows/stream_io.h"

namespace trevallion {

/// While alive, the console input `input` hands over key events as keys are
/// pressed: line input and echo are off, nothing else changes, so Ctrl-C and
/// Ctrl-Break still end the process. The destructor puts the input mode back
/// as it was; so does a Ctrl-C, Ctrl-Break or closed window while it is
/// alive, before the process ends as it would have anyway. Only one may be
/// alive at a time.
class console_key_mode {
 public:
  explicit console_key_mode(handle input);
  ~console_key_mode();
  console_key_mode(const console_key_mode&) = delete;
  console_key_mode& operator=(const console_key_mode&) = delete;

 private:
  handle input_;
  bool changed_ = false;
};

/// Waits for one key press on the console input `input`, in key mode (see
/// `is_pause_key` for what counts), then discards every event still waiting,
/// so that none of it reaches whoever reads the console next. Returns the
/// GetLastError() code of a read that failed, or 0.
int wait_for_console_key(handle input);

}  // namespace trevallion
