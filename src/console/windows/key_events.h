#pragma once

#include <cstdint>

namespace trevallion {

/// A key going down or up; `virtual_key` is a Windows virtual-key code.
struct key_event {
  bool key_down = false;
  std::uint16_t virtual_key = 0;
};

/// A key going down that is no modifier or lock key (Shift, Ctrl, Alt, the
/// Windows keys, Caps Lock, Num Lock, Scroll Lock): those are held for
/// another key or toggle a state, not pressed for their own sake.
bool is_pause_key(key_event event);

}  // namespace trevallion
