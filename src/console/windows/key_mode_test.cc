#include "console/windows/key_mode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <vector>

namespace trevallion {
namespace {

constexpr DWORD typing_modes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// The console these tests change is the one standard input is; run them on
// one (a Windows console, or a terminal under Wine) to have them run at all.
class console_input : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(input_)) GTEST_SKIP() << "standard input is not a console";
    ASSERT_TRUE(GetConsoleMode(input_, &before_));
    ASSERT_TRUE(SetConsoleMode(input_, before_ | typing_modes));
    ASSERT_TRUE(GetConsoleMode(input_, &typing_));
    drop_input_until_quiet();
  }

  void TearDown() override {
    if (is_console(input_)) SetConsoleMode(input_, before_);
  }

  // The terminal behind the console may still be sending it keys of its
  // own (Wine makes key events of what its terminal sends as it starts);
  // they are let in and dropped before a test types its own.
  void drop_input_until_quiet() {
    for (int quiet = 0, tries = 0; quiet < 3 && tries < 50; ++tries) {
      Sleep(20);
      DWORD waiting = 0;
      GetNumberOfConsoleInputEvents(input_, &waiting);
      quiet = waiting == 0 ? quiet + 1 : 0;
      FlushConsoleInputBuffer(input_);
    }
  }

  // The key events still waiting that carry `character`.
  int waiting_with(wchar_t character) {
    std::array<INPUT_RECORD, 64> events{};
    DWORD got = 0;
    PeekConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &got);
    int found = 0;
    for (DWORD i = 0; i < got; ++i)
      found += events[i].EventType == KEY_EVENT &&
               events[i].Event.KeyEvent.uChar.UnicodeChar == character;
    return found;
  }

  DWORD mode() const {
    DWORD now = 0;
    GetConsoleMode(input_, &now);
    return now;
  }

  void press(std::vector<KEY_EVENT_RECORD> keys) {
    std::vector<INPUT_RECORD> events;
    for (const KEY_EVENT_RECORD& key : keys) {
      INPUT_RECORD event{};
      event.EventType = KEY_EVENT;
      event.Event.KeyEvent = key;
      events.push_back(event);
    }
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &written));
    ASSERT_EQ(written, events.size());
  }

  HANDLE input_ = nullptr;
  DWORD before_ = 0;
  DWORD typing_ = 0;
};

KEY_EVENT_RECORD key(bool down, WORD virtual_key, wchar_t character) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = down;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = virtual_key;
  record.uChar.UnicodeChar = character;
  return record;
}

TEST_F(console_input, key_mode_turns_off_line_input_and_echo_and_puts_them_back) {
  {
    console_key_mode keys(input_);
    EXPECT_EQ(mode() & typing_modes, 0u);
    EXPECT_EQ(mode() | typing_modes, typing_);
  }
  EXPECT_EQ(mode(), typing_);
}

// The handler that ends the process, the system's own, comes after the key
// mode's; a handler installed before the key mode stands in for it here,
// sees the mode as the key mode left it, and keeps the process alive.
std::atomic<HANDLE> witnessed_input{nullptr};
std::atomic<DWORD> witnessed_mode{0};
std::atomic<bool> witnessed{false};

BOOL WINAPI witness(DWORD) {
  DWORD now = 0;
  GetConsoleMode(witnessed_input.load(), &now);
  witnessed_mode = now;
  witnessed = true;
  return TRUE;
}

TEST_F(console_input, ctrl_c_in_key_mode_puts_the_mode_back_before_the_process_ends) {
  witnessed_input = input_;
  witnessed = false;
  ASSERT_TRUE(SetConsoleCtrlHandler(witness, TRUE));
  {
    console_key_mode keys(input_);
    ASSERT_EQ(mode() & typing_modes, 0u);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    for (int i = 0; i < 500 && !witnessed; ++i) Sleep(10);
  }
  SetConsoleCtrlHandler(witness, FALSE);
  ASSERT_TRUE(witnessed) << "no Ctrl-C arrived";
  EXPECT_EQ(witnessed_mode.load(), typing_);
}

// The keys typed here carry characters no terminal sends, so that they are
// told apart from any that arrive from outside.
constexpr wchar_t taken = L'\uE001';
constexpr wchar_t after = L'\uE002';

TEST_F(console_input, waits_past_key_releases_and_modifiers_and_drops_what_follows) {
  console_key_mode keys(input_);
  press({key(false, 0x0D, L'\r'),  // Enter, coming up after the typed line
         key(true, 0x10, 0),       // Shift
         key(true, 'Q', taken), key(false, 'Q', taken), key(true, 'W', after)});
  ASSERT_EQ(waiting_with(taken), 2);
  EXPECT_EQ(wait_for_console_key(input_), 0);
  EXPECT_EQ(waiting_with(taken), 0);
  EXPECT_EQ(waiting_with(after), 0) << "a key after the one taken is left for the next reader";
}

}  // namespace
}  // namespace trevallion
