#include "console/console_keys.h"

#include <windows.h>

#include <gtest/gtest.h>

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
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (is_console(input_)) SetConsoleMode(input_, before_);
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
    ASSERT_TRUE(WriteConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &written));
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

TEST_F(console_input, waits_past_key_releases_and_modifiers_and_drops_what_follows) {
  console_key_mode keys(input_);
  press({key(false, 0x0D, L'\r'),  // Enter, coming up after the typed line
         key(true, 0x10, 0),       // Shift
         key(true, 'Q', L'Q'), key(false, 'Q', L'Q'), key(true, 'W', L'w')});
  EXPECT_EQ(wait_for_console_key(input_), 0);
  DWORD left = 1;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(input_, &left));
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace trevallion
