#pragma once

// Windows only.

#include "console/windows/stream_io.h"

namespace trevallion {

/// While alive, the console input hands over key events as keys are pressed:
/// line input and echo off, nothing else, so Ctrl-C and Ctrl-Break still end
/// the process. The mode is put back by the destructor, and by a Ctrl-C,
/// Ctrl-Break or closed window before the process ends. One at a time.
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

/// Waits for one key press (see `is_pause_key`) on `input` in key mode, then
/// discards every event still waiting, so none reaches the next reader.
/// Returns GetLastError() of a failed read, or 0.
int wait_for_console_key(handle input);

}  // namespace trevallion
