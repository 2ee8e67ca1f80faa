// The line editor gives the lines a Linux terminal's canonical line gives
// for the same keys: the kernel's own line editing, on a pseudo-terminal,
// is the measure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "console/line_editor.h"

namespace trevallion {
namespace {

const std::string end_of_input = "<end of input>";
// Typed after each case's keys: the line it ends is the last one read.
const std::string last_line = "last-line-of-the-case";

// The kernel's canonical line, with the editor's keys and no echo.
class canonical_terminal {
 public:
  explicit canonical_terminal(bool utf8) {
    if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    termios settings{};
    tcgetattr(terminal_, &settings);
    settings.c_iflag = utf8 ? IUTF8 : 0;
    settings.c_lflag = ICANON | IEXTEN;
    settings.c_cc[VERASE] = 0x7f;
    settings.c_cc[VKILL] = 0x15;
    settings.c_cc[VWERASE] = 0x17;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VEOL] = _POSIX_VDISABLE;
    settings.c_cc[VEOL2] = _POSIX_VDISABLE;
    tcsetattr(terminal_, TCSANOW, &settings);
  }
  ~canonical_terminal() {
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
  }
  canonical_terminal(const canonical_terminal&) = delete;
  canonical_terminal& operator=(const canonical_terminal&) = delete;

  bool opened() const { return master_ >= 0; }

  // Types `keys` and then the last line, and reads lines as a program
  // reading the terminal does: a read of nothing is the end of input, or
  // the end of a line that a Ctrl-D handed over in part.
  std::vector<std::string> lines_of(const std::string& keys) {
    std::string typed = keys + last_line + "\n";
    std::vector<std::string> lines;
    std::string line;
    std::size_t written = 0;
    for (;;) {
      if (written < typed.size()) {
        ssize_t count = write(master_, typed.data() + written, typed.size() - written);
        if (count > 0) written += static_cast<std::size_t>(count);
      }
      pollfd entry{terminal_, POLLIN, 0};
      if (poll(&entry, 1, written < typed.size() ? 0 : 10000) <= 0) {
        if (written < typed.size()) continue;
        ADD_FAILURE() << "the last line never came";
        return lines;
      }
      std::array<char, 8192> got{};
      ssize_t count = read(terminal_, got.data(), got.size());
      if (count < 0) {
        ADD_FAILURE() << "read failed";
        return lines;
      }
      if (count == 0) {
        lines.push_back(line.empty() ? end_of_input : line);
        line.clear();
        continue;
      }
      for (char byte : std::string_view(got.data(), static_cast<std::size_t>(count))) {
        if (byte != '\n') {
          line += byte;
          continue;
        }
        if (line == last_line) return lines;
        lines.push_back(line);
        line.clear();
      }
    }
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

std::vector<std::string> editor_lines_of(const std::string& keys, bool utf8) {
  line_editor editor(utf8);
  std::vector<std::string> lines;
  std::vector<char> into(line_editor::capacity);
  for (char byte : keys) {
    key_effect effect = editor.take(static_cast<unsigned char>(byte));
    if (effect == key_effect::line_done) {
      std::size_t kept = editor.hand_over(into);
      lines.emplace_back(into.data(), kept);
    } else if (effect == key_effect::input_end) {
      lines.push_back(end_of_input);
    }
  }
  return lines;
}

struct canonical_case {
  const char* name;
  std::string keys;  // Enter as LF, which the terminal takes as it is
  bool utf8 = true;
};

void PrintTo(const canonical_case& c, std::ostream* out) { *out << c.name; }

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// clang-format off
const canonical_case cases[] = {
    {"lines", "one\ntwo\n\nthree\n"},
    {"backspace", "abx\x7f" "c\n\x7f\x7f" "d\n"},
    {"backspace_over_utf8", "a\xc3\xa9\x7f" "b秘\x7f\xf0\x9f\x98\x80\x7f" "c\n"},
    {"ctrl_u", "secret\x15" "cls\n\x15\x15" "a\n"},
    {"ctrl_w_words", "one two\x17x\none two  \x17\n\x17\x17" "a\n"},
    {"ctrl_w_punctuation", "one-two\x17\none-two--\x17\n--\x17\n"},
    {"ctrl_w_beyond_ascii", "a b\xc3\xa9\x17\nab\xc3\xa9" "cd\x17\na 秘密\x17\n"},
    {"ctrl_w_and_hebrew", "ab\xd7\x90" "cd\x17\nab \xd7\x90\x17\n"},
    {"ctrl_w_eight_bit", "a b\xe9\x17\nab\xd7" "cd\x17\nab\xf7" "cd\x17\n", false},
    {"ctrl_d_on_an_empty_line", "\x04"},
    {"ctrl_d_twice", "secret\x04\x04"},
    {"ctrl_d_then_more", "sec\x04ret\n"},
    {"no_erase_before_ctrl_d", "sec\x04\x7f\x7f\x15\x17ret\n"},
    {"erase_after_ctrl_d", "sec\x04rx\x7f\x04\x04"},
    {"ctrl_d_three_times", "a\x04\x04\x04"},
    {"ctrl_d_after_erasing_all", "ab\x7f\x7f\x04"},
    {"ctrl_w_up_to_ctrl_d", "one two\x04 three\x17\x17\x17\x04"},
    {"long_line", std::string(3000, 'l') + "\n"},
    {"full_line", std::string(line_editor::capacity, 'f') + "\n"},
    {"overfull_line", std::string(line_editor::capacity + 500, 'o') + "\n"},
    {"overfull_then_erased", std::string(line_editor::capacity + 500, 'o') + repeat("\x7f", 20) + "e\n"},
    {"overfull_wide", repeat("秘", 1400) + "\n"},
};
// clang-format on

class like_a_canonical_line : public ::testing::TestWithParam<canonical_case> {};

TEST_P(like_a_canonical_line, gives_the_same_lines) {
  const canonical_case& c = GetParam();
  canonical_terminal terminal(c.utf8);
  ASSERT_TRUE(terminal.opened());
  std::vector<std::string> expected = terminal.lines_of(c.keys);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(editor_lines_of(c.keys, c.utf8), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, like_a_canonical_line, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevallion
