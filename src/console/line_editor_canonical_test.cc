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
#include <random>
#include <string>
#include <string_view>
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
  /// With `echo`, the terminal echoes what is typed, and erases as it
  /// does on a screen: "\\b \\b" for each character taken back.
  explicit canonical_terminal(bool utf8, bool echo = false) {
    if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    termios settings{};
    tcgetattr(terminal_, &settings);
    settings.c_iflag = utf8 ? IUTF8 : 0;
    settings.c_lflag = ICANON | IEXTEN;
    if (echo) settings.c_lflag |= ECHO | ECHOE | ECHOK | ECHOKE;
    settings.c_oflag = 0;
    settings.c_cc[VERASE] = 0x7f;
    settings.c_cc[VKILL] = 0x15;
    settings.c_cc[VWERASE] = 0x17;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VEOL] = _POSIX_VDISABLE;
    settings.c_cc[VEOL2] = _POSIX_VDISABLE;
    tcsetattr(terminal_, TCSANOW, &settings);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    echoes_ = echo;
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
    echo_.clear();
    std::vector<std::string> lines;
    std::string line;
    std::size_t written = 0;
    for (;;) {
      if (written < typed.size()) {
        ssize_t count = write(master_, typed.data() + written, typed.size() - written);
        if (count > 0) written += static_cast<std::size_t>(count);
      }
      take_echo();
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
        if (line == last_line) {
          wait_for_echo_of(typed);
          return lines;
        }
        lines.push_back(line);
        line.clear();
      }
    }
  }

  /// What the terminal echoed for the keys of the last `lines_of`.
  const std::string& echo() const { return echo_; }

 private:
  void take_echo() {
    std::array<char, 8192> got{};
    for (ssize_t count; (count = read(master_, got.data(), got.size())) > 0;)
      echo_.append(got.data(), static_cast<std::size_t>(count));
  }

  // The echo comes back apart from the lines: the last line's end is its
  // own end.
  void wait_for_echo_of(const std::string& typed) {
    if (!echoes_) return;
    for (int tries = 0; tries < 1000 && !echo_.ends_with(last_line + "\n"); ++tries) {
      pollfd entry{master_, POLLIN, 0};
      poll(&entry, 1, 10);
      take_echo();
    }
    if (!echo_.ends_with(last_line + "\n")) ADD_FAILURE() << "no echo came for " << typed.size();
  }

  int master_ = -1;
  int terminal_ = -1;
  bool echoes_ = false;
  std::string echo_;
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

// Generated keys, compared with the kernel's canonical line: the lines it
// hands over, and how many columns each line takes on the screen when it
// ends. The kernel's echo tells the columns: each character it echoes takes
// a column, each "\b \b" takes one back; the wide characters below take two
// on a screen, which the kernel does not know.
//
// The generator stays where the editor and the canonical line are meant to
// agree, and models the editor's known departures from it: Enter as a bare
// CR or as CR LF is one line end (the terminal here is given LF), and BS
// erases as DEL does. Other controls, which the editor ignores and the
// canonical line keeps, are not typed.

struct utf8_character {
  std::string_view bytes;
  int columns;
};

// Characters beyond ASCII, with lead bytes that the kernel's word rule
// takes as letters (0xC3, 0xCE, 0xE7, 0xF0, 0xC2) and as a sign (0xD7).
constexpr utf8_character beyond_ascii[] = {
    {"\xc3\xa9", 1},          // é
    {"\xc3\x9f", 1},          // ß
    {"\xce\xb1", 1},          // α
    {"\xd7\x90", 1},          // א
    {"\xd7\xa9", 1},          // ש
    {"\xc2\xa1", 1},          // ¡
    {"\xc2\xb7", 1},          // ·
    {"\xe7\xa7\x98", 2},      // 秘
    {"\xe5\xaf\x86", 2},      // 密
    {"\xf0\x9f\x98\x80", 2},  // 😀
};

enum class enter { lf, cr, cr_lf };

class key_generator {
 public:
  explicit key_generator(bool utf8) : utf8_(utf8) {}

  // Keys for the editor: a few lines of text, erases and line ends.
  std::string keys() {
    std::string typed;
    int lines = pick(1, 4);
    for (int line = 0; line < lines; ++line) {
      int keys_in_line = pick(0, 30);
      for (int key = 0; key < keys_in_line; ++key) typed += one_key();
      switch (static_cast<enter>(pick(0, 2))) {
        case enter::lf:
          typed += '\n';
          break;
        case enter::cr:
          typed += '\r';
          break;
        case enter::cr_lf:
          typed += "\r\n";
          break;
      }
    }
    return typed;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string one_key() {
    int kind = pick(0, 99);
    if (kind < 8) return "\x7f";
    if (kind < 11) return "\x08";
    if (kind < 14) return "\x15";
    if (kind < 22) return "\x17";
    if (kind < 32) return " ";
    if (kind < 40) return "_";
    if (kind < 45) return std::string(1, "-.,/+:"[pick(0, 5)]);
    if (kind < 70) return std::string(1, static_cast<char>(pick(0x20, 0x7E)));
    if (!utf8_) return std::string(1, static_cast<char>(pick(0xA0, 0xFF)));
    return std::string(beyond_ascii[pick(0, std::size(beyond_ascii) - 1)].bytes);
  }

  bool utf8_;
  // A fixed seed: the same cases every run, so that a failure can be run again.
  std::mt19937 random_{20270101};  // NOLINT(cert-msc51-cpp)
};

// The keys as the canonical line must be given them to mean the same.
std::string as_the_terminal_takes_them(const std::string& keys) {
  std::string taken;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\r') {
      taken += '\n';
      if (i + 1 < keys.size() && keys[i + 1] == '\n') ++i;
    } else if (keys[i] == '\x08') {
      taken += '\x7f';
    } else {
      taken += keys[i];
    }
  }
  return taken;
}

// The columns each line took on the screen when it ended, from the
// terminal's echo.
std::vector<int> columns_of_each_line(const std::string& echo, bool utf8) {
  std::vector<int> ended;
  std::vector<int> shown;  // the columns of each character on the row
  for (std::size_t i = 0; i < echo.size();) {
    if (echo.compare(i, 3, "\b \b") == 0) {
      if (!shown.empty()) shown.pop_back();
      i += 3;
      continue;
    }
    auto byte = static_cast<unsigned char>(echo[i]);
    if (byte == '\n') {
      int sum = 0;
      for (int columns : shown) sum += columns;
      ended.push_back(sum);
      shown.clear();
      ++i;
      continue;
    }
    std::size_t size = 1;
    int columns = 1;
    if (utf8 && byte >= 0x80) {
      size = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      for (const utf8_character& c : beyond_ascii)
        if (echo.compare(i, c.bytes.size(), c.bytes) == 0) columns = c.columns;
    }
    shown.push_back(columns);
    i += size;
  }
  if (!ended.empty()) ended.pop_back();  // the case's last line
  return ended;
}

// The editor's lines and the columns each took when it ended.
struct edited {
  std::vector<std::string> lines;
  std::vector<int> columns;
};

edited edit(const std::string& keys, bool utf8) {
  line_editor editor(utf8);
  edited out;
  std::vector<char> into(line_editor::capacity);
  for (char byte : keys) {
    if (editor.take(static_cast<unsigned char>(byte)) != key_effect::line_done) continue;
    out.columns.push_back(editor.width());
    std::size_t kept = editor.hand_over(into);
    out.lines.emplace_back(into.data(), kept);
  }
  return out;
}

// Bytes as C escapes, so that a failing case can be typed again.
std::string escaped(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      shown += c;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xF];
    }
  }
  return shown;
}

struct generated_case {
  const char* name;
  bool utf8;
};

void PrintTo(const generated_case& c, std::ostream* out) { *out << c.name; }

class generated_keys : public ::testing::TestWithParam<generated_case> {};

TEST_P(generated_keys, give_the_lines_and_columns_of_the_canonical_line) {
  const bool utf8 = GetParam().utf8;
  constexpr int cases = 300;
  key_generator generator(utf8);
  canonical_terminal terminal(utf8, true);
  ASSERT_TRUE(terminal.opened());
  for (int n = 0; n < cases; ++n) {
    std::string keys = generator.keys();
    std::vector<std::string> lines = terminal.lines_of(as_the_terminal_takes_them(keys));
    std::vector<int> columns = columns_of_each_line(terminal.echo(), utf8);
    ASSERT_EQ(columns.size(), lines.size()) << "the echo of \"" << escaped(keys) << "\"";
    edited by_the_editor = edit(keys, utf8);
    ASSERT_EQ(by_the_editor.lines, lines) << "case " << n << ": \"" << escaped(keys) << "\"";
    ASSERT_EQ(by_the_editor.columns, columns)
        << "the columns of each line, case " << n << ": \"" << escaped(keys) << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(terminals, generated_keys,
                         ::testing::Values(generated_case{"utf8", true},
                                           generated_case{"eight_bit", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevallion
