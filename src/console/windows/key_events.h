#pragma once

#include <cstdint>

namespace trevallion {

/// What a console reports of one key going down or up. `virtual_key` is a
/// Windows virtual-key code.
struct key_event {
  bool key_down = false;
  std::uint16_t virtual_key = 0;
};

/// Whether `event` is the key press that "pause" waits for: a key going
/// down that is not a modifier or lock key on its own (Shift, Ctrl, Alt, the
/// Windows keys, Caps Lock, Num Lock, Scroll Lock), since those are held
/// for another key or toggle a state rather than being pressed for their
/// own sake.
bool is_pause_key(key_event event);

}  // namespace trevallion
