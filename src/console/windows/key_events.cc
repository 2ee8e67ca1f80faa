#include "console/windows/key_events.h"

#include <algorithm>
#include <array>

namespace trevallion {
namespace {

constexpr std::array<std::uint16_t, 14> modifier_keys{
    0x10, 0x11, 0x12,              // Shift, Ctrl, Alt
    0x14, 0x90, 0x91,              // Caps Lock, Num Lock, Scroll Lock
    0x5B, 0x5C,                    // left and right Windows keys
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4,  // left/right Shift, Ctrl, left Alt
    0xA5,                          // right Alt
};

}  // namespace

bool is_pause_key(key_event event) {
  return event.key_down && std::find(modifier_keys.begin(), modifier_keys.end(),
                                     event.virtual_key) == modifier_keys.end();
}

}  // namespace trevallion
