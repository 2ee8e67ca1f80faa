#include "console/windows/key_mode.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <span>

#include "console/windows/key_events.h"
#include "console/wipe.h"

namespace trevallion {
namespace {

// The control handler runs on a thread the system starts and takes no
// context, so what it needs lives here: set before it is installed, cleared
// after it is removed.
std::atomic<HANDLE> changed_input{nullptr};
std::atomic<DWORD> saved_mode{0};

BOOL WINAPI restore_then_go_on(DWORD) {
  if (HANDLE input = changed_input.load()) SetConsoleMode(input, saved_mode.load());
  return FALSE;  // the next handler, the system's own, ends the process
}

}  // namespace

console_key_mode::console_key_mode(handle input) : input_(input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input_, &mode)) return;
  saved_mode = mode;
  changed_input = input_;
  SetConsoleCtrlHandler(restore_then_go_on, TRUE);
  changed_ = SetConsoleMode(input_, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != 0;
}

console_key_mode::~console_key_mode() {
  if (changed_input.load() == nullptr) return;
  if (changed_) SetConsoleMode(input_, saved_mode.load());
  SetConsoleCtrlHandler(restore_then_go_on, FALSE);
  changed_input = nullptr;
}

int wait_for_console_key(handle input) {
  std::array<INPUT_RECORD, 16> events{};
  for (bool pressed = false; !pressed;) {
    DWORD got = 0;
    if (!ReadConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &got))
      return static_cast<int>(GetLastError());
    for (DWORD i = 0; i < got && !pressed; ++i) {
      if (events[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
      pressed = is_pause_key({key.bKeyDown != 0, key.wVirtualKeyCode});
    }
    // The records hold the characters of the keys.
    wipe(std::as_writable_bytes(std::span(events)));
  }
  FlushConsoleInputBuffer(input);
  return 0;
}

}  // namespace trevallion
