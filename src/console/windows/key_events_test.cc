#include "console/windows/key_events.h"

#include <gtest/gtest.h>

namespace trevallion {
namespace {

TEST(is_pause_key, takes_a_key_going_down_that_is_not_a_modifier) {
  struct key_case {
    key_event event;
    bool taken;
  };
  // clang-format off
  const key_case cases[] = {
      {{true, 'A'},   true},   // a letter
      {{true, 0x0D},  true},   // Enter
      {{true, 0x1B},  true},   // Esc
      {{true, 0x20},  true},   // space
      {{true, 0x26},  true},   // up arrow
      {{true, 0x70},  true},   // F1
      {{true, 0x13},  true},   // Pause
      {{false, 'A'},  false},  // a letter coming up again
      {{false, 0x0D}, false},  // Enter coming up again
      {{true, 0x10},  false},  // Shift
      {{true, 0x11},  false},  // Ctrl
      {{true, 0x12},  false},  // Alt
      {{true, 0xA1},  false},  // right Shift
      {{true, 0xA5},  false},  // right Alt (AltGr)
      {{true, 0x14},  false},  // Caps Lock
      {{true, 0x90},  false},  // Num Lock
      {{true, 0x5B},  false},  // left Windows key
  };
  // clang-format on
  for (const key_case& c : cases)
    EXPECT_EQ(is_pause_key(c.event), c.taken)
        << std::hex << c.event.virtual_key << (c.event.key_down ? " down" : " up");
}

}  // namespace
}  // namespace trevallion
