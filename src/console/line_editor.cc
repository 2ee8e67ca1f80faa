#include "console/line_editor.h"

#include <algorithm>
#include <utility>

#include "console/wipe.h"

namespace trevallion {
namespace {

// Fixed, whatever keys the terminal's settings name.
constexpr unsigned char ctrl_d = 0x04;
constexpr unsigned char backspace = 0x08;
constexpr unsigned char line_feed = 0x0a;
constexpr unsigned char ctrl_l = 0x0c;
constexpr unsigned char carriage_return = 0x0d;
constexpr unsigned char ctrl_u = 0x15;
constexpr unsigned char ctrl_w = 0x17;
constexpr unsigned char cancel = 0x18;
constexpr unsigned char substitute = 0x1a;
constexpr unsigned char escape = 0x1b;
constexpr unsigned char bell = 0x07;
constexpr unsigned char erase = 0x7f;
// An 8-bit terminal's C1 controls that start a sequence.
constexpr unsigned char c1_csi = 0x9b;
constexpr unsigned char c1_ss3 = 0x8f;
constexpr unsigned char c1_st = 0x9c;

bool is_c0(unsigned char byte) { return byte < 0x20; }
bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

struct code_range {
  char32_t first;
  char32_t last;
};

// Combining marks, zero-width spaces and joiners, direction marks, variation selectors.
constexpr code_range no_width[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x05bf, 0x05bf},   {0x05c1, 0x05c2},
    {0x05c4, 0x05c5}, {0x05c7, 0x05c7}, {0x0610, 0x061a}, {0x064b, 0x065f},   {0x0670, 0x0670},
    {0x06d6, 0x06dc}, {0x06df, 0x06e4}, {0x06e7, 0x06e8}, {0x06ea, 0x06ed},   {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x202a, 0x202e}, {0x2060, 0x2064},   {0x20d0, 0x20f0},
    {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xfeff, 0xfeff}, {0xe0100, 0xe01ef},
};

// East Asian wide and fullwidth characters and two-column emoji. Where
// terminals disagree, wide: a row shown narrower than reckoned leaves a
// blank, one shown wider would wrap.
constexpr code_range double_width[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},
    {0x23f0, 0x23f0},   {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267f, 0x267f},   {0x2693, 0x2693},   {0x26a1, 0x26a1},
    {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},   {0x26ce, 0x26ce},
    {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},
    {0x2728, 0x2728},   {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27b0, 0x27b0},   {0x27bf, 0x27bf},
    {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},   {0x2e80, 0x303e},
    {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
    {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18cff}, {0x1aff0, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf},
    {0x1f18e, 0x1f18e}, {0x1f191, 0x1f19a}, {0x1f200, 0x1f2ff}, {0x1f300, 0x1f64f},
    {0x1f680, 0x1f6ff}, {0x1f7e0, 0x1f7eb}, {0x1f900, 0x1f9ff}, {0x1fa70, 0x1faff},
    {0x20000, 0x3fffd},
};

template <std::size_t count>
bool within(const code_range (&ranges)[count], char32_t code_point) {
  const code_range* end = ranges + count;
  const code_range* at = std::lower_bound(
      ranges, end, code_point, [](const code_range& r, char32_t c) { return r.last < c; });
  return at != end && at->first <= code_point;
}

// The code point of one whole, valid UTF-8 character.
char32_t decode(std::string_view character) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(character[at]); };
  switch (character.size()) {
    case 1:
      return byte(0);
    case 2:
      return (char32_t{byte(0) & 0x1fU} << 6) | (byte(1) & 0x3fU);
    case 3:
      return (char32_t{byte(0) & 0x0fU} << 12) | (char32_t{byte(1) & 0x3fU} << 6) |
             (byte(2) & 0x3fU);
    default:
      return (char32_t{byte(0) & 0x07U} << 18) | (char32_t{byte(1) & 0x3fU} << 12) |
             (char32_t{byte(2) & 0x3fU} << 6) | (byte(3) & 0x3fU);
  }
}

// Bytes after `lead` in a UTF-8 character, or -1 where it starts none (a
// continuation, or the lead of an overlong or too large one).
int bytes_after(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xc2 && lead <= 0xdf) return 1;
  if (lead >= 0xe0 && lead <= 0xef) return 2;
  if (lead >= 0xf0 && lead <= 0xf4) return 3;
  return -1;
}

// As the Linux terminal's word erase: ASCII letters, digits and `_`, and
// what its Latin-1 table takes for a letter by the first byte (0xC0-0xFF but
// 0xD7 and 0xF7): in UTF-8, all but ASCII and U+05C0-U+05FF.
bool is_word_character(std::string_view character) {
  auto lead = static_cast<unsigned char>(character.front());
  if (lead >= 0xc0) return lead != 0xd7 && lead != 0xf7;
  return (lead >= '0' && lead <= '9') || (lead >= 'a' && lead <= 'z') ||
         (lead >= 'A' && lead <= 'Z') || lead == '_';
}

}  // namespace

int column_width(char32_t code_point) {
  if (within(no_width, code_point)) return 0;
  if (within(double_width, code_point)) return 2;
  return 1;
}

line_editor::line_editor(bool utf8) : utf8_(utf8) {}

line_editor::~line_editor() { drop(); }

key_effect line_editor::take(unsigned char byte) {
  // The LF of a CR LF is the rest of the Enter that ended the last line.
  bool after_cr = std::exchange(after_cr_, false);
  if (state_ != state::text) return take_sequence(byte);
  if (pending_missing_ > 0) return take_utf8(byte);
  if (byte == line_feed && after_cr) return key_effect::none;
  if (is_c0(byte) || byte == erase) return take_control(byte);
  if (byte < 0x80) return append_byte(byte);
  if (utf8_) return take_utf8(byte);
  // An 8-bit terminal: its C1 controls, then one character a byte.
  if (byte == c1_csi) {
    state_ = state::control_sequence;
    return key_effect::none;
  }
  if (byte == c1_ss3) {
    state_ = state::single_shift;
    return key_effect::none;
  }
  if (byte < 0xa0) return key_effect::none;
  return append_byte(byte);
}

key_effect line_editor::take_utf8(unsigned char byte) {
  if (pending_missing_ > 0) {
    if (is_continuation(byte)) {
      pending_[pending_length_++] = byte;
      if (--pending_missing_ > 0) return key_effect::none;
      std::string_view character(reinterpret_cast<const char*>(pending_.data()), pending_length_);
      char32_t code_point = decode(character);
      pending_length_ = 0;
      bool overlong = (character.size() == 3 && code_point < 0x800) ||
                      (character.size() == 4 && code_point < 0x10000);
      bool surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
      bool c1_control = code_point < 0xa0;
      key_effect effect = key_effect::none;
      if (!overlong && !surrogate && !c1_control && code_point <= 0x10ffff)
        effect = append(character);
      wipe(std::as_writable_bytes(std::span(pending_)));
      return effect;
    }
    // A character cut short is dropped; the byte that cut it starts anew.
    wipe(std::as_writable_bytes(std::span(pending_)));
    pending_length_ = pending_missing_ = 0;
    return take(byte);
  }
  int after = bytes_after(byte);
  if (after <= 0) return key_effect::none;
  pending_[0] = byte;
  pending_length_ = 1;
  pending_missing_ = static_cast<std::size_t>(after);
  return key_effect::none;
}

key_effect line_editor::take_control(unsigned char byte) {
  switch (byte) {
    case erase:
    case backspace:
      return erase_last();
    case ctrl_u:
      return erase_line();
    case ctrl_w:
      return erase_word();
    case carriage_return:
      after_cr_ = true;
      return key_effect::line_done;
    case line_feed:
      return key_effect::line_done;
    case ctrl_d:
      return end_of_file();
    case ctrl_l:
      return key_effect::repaint;
    case escape:
      state_ = state::escape;
      return key_effect::none;
    default:
      return key_effect::none;
  }
}

// A control character within a sequence ends it and counts as typed, so a
// sequence cut short never takes the Enter after it.
key_effect line_editor::take_sequence(unsigned char byte) {
  state now = std::exchange(state_, state::text);
  if (now == state::string || now == state::string_escape) {
    if (now == state::string_escape && byte == '\\') return key_effect::none;
    if (byte == bell || byte == cancel || byte == substitute || byte == c1_st)
      return key_effect::none;
    if (byte == escape) {
      state_ = state::string_escape;
      return key_effect::none;
    }
    if (now == state::string_escape) {
      // ESC and something else: a new sequence, not the string's end.
      state_ = state::escape;
      return take_sequence(byte);
    }
    if (is_c0(byte)) return take_control(byte);
    state_ = state::string;
    return key_effect::none;
  }
  if (byte == escape) {
    state_ = state::escape;
    return key_effect::none;
  }
  if (byte == cancel || byte == substitute) return key_effect::none;
  if (is_c0(byte)) return take_control(byte);
  switch (now) {
    case state::escape:
      if (byte == '[') state_ = state::control_sequence;
      if (byte == 'O') state_ = state::single_shift;
      if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')
        state_ = state::string;
      // Intermediate bytes: the final byte is still to come.
      if (byte >= 0x20 && byte <= 0x2f) state_ = state::escape;
      // Alt and a key, ESC and a key, Alt-Backspace: taken whole.
      return key_effect::none;
    case state::single_shift:
      return key_effect::none;
    case state::control_sequence:
      // Parameter and intermediate bytes, and DEL, which a sequence ignores.
      if ((byte >= 0x20 && byte <= 0x3f) || byte == erase) state_ = state::control_sequence;
      // A byte no sequence holds ends it, and counts as typed.
      if (byte >= 0x80) return take(byte);
      return key_effect::none;
    default:
      return key_effect::none;
  }
}

key_effect line_editor::append(std::string_view character) {
  // Full, as a canonical line: nothing more is taken.
  if (length_ + character.size() > capacity) return key_effect::none;
  std::copy(character.begin(), character.end(),
            line_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += character.size();
  return key_effect::appended;
}

key_effect line_editor::append_byte(unsigned char byte) {
  char character = static_cast<char>(byte);
  return append(std::string_view(&character, 1));
}

std::size_t line_editor::start_of_last() const {
  if (length_ == 0) return 0;
  std::size_t start = length_ - 1;
  if (utf8_)
    while (start > 0 && is_continuation(static_cast<unsigned char>(line_[start]))) --start;
  return start;
}

key_effect line_editor::erase_last() {
  if (length_ == fixed_) return key_effect::none;
  std::size_t start = start_of_last();
  wipe(std::span(line_).subspan(start, length_ - start));
  length_ = start;
  return key_effect::changed;
}

// Back over what is no word character, then over the word before it.
key_effect line_editor::erase_word() {
  if (length_ == fixed_) return key_effect::none;
  bool seen_word = false;
  while (length_ > fixed_) {
    std::size_t start = start_of_last();
    bool word = is_word_character(line().substr(start));
    if (word) seen_word = true;
    if (!word && seen_word) break;
    wipe(std::span(line_).subspan(start, length_ - start));
    length_ = start;
  }
  return key_effect::changed;
}

key_effect line_editor::erase_line() {
  if (length_ == fixed_) return key_effect::none;
  wipe(std::span(line_).subspan(fixed_, length_ - fixed_));
  length_ = fixed_;
  return key_effect::changed;
}

// As a canonical line: Ctrl-D hands over what was typed, with no line end;
// a read that then gets nothing is the end of input, which ends a line.
key_effect line_editor::end_of_file() {
  if (length_ > fixed_) {
    fixed_ = length_;
    return key_effect::none;
  }
  return length_ == 0 ? key_effect::input_end : key_effect::line_done;
}

void line_editor::take_escape_alone() {
  if (state_ == state::escape) state_ = state::text;
}

std::size_t line_editor::hand_over(std::span<char> into) {
  std::size_t kept = std::min(length_, into.size());
  std::copy_n(line_.begin(), kept, into.begin());
  wipe(into.subspan(kept));
  drop();
  return kept;
}

// `after_cr_` stays: the LF of a CR LF after the drop is still no line.
void line_editor::drop() {
  wipe(line_);
  wipe(std::as_writable_bytes(std::span(pending_)));
  length_ = fixed_ = pending_length_ = pending_missing_ = 0;
  state_ = state::text;
}

std::string_view line_editor::shown_end(int room) const {
  if (room <= 0) return {};
  std::size_t start = length_;
  int used = 0;
  while (start > 0) {
    std::size_t before = start - 1;
    if (utf8_)
      while (before > 0 && is_continuation(static_cast<unsigned char>(line_[before]))) --before;
    int width = utf8_ ? column_width(decode(line().substr(before, start - before))) : 1;
    if (used + width > room) break;
    used += width;
    start = before;
  }
  // Marks with no width of their own would fall on the prompt.
  while (start < length_ && utf8_) {
    std::size_t end = start + 1;
    while (end < length_ && is_continuation(static_cast<unsigned char>(line_[end]))) ++end;
    if (start == 0 || column_width(decode(line().substr(start, end - start))) != 0) break;
    start = end;
  }
  return line().substr(start);
}

std::string_view line_editor::last_character() const { return line().substr(start_of_last()); }

int line_editor::width() const {
  if (!utf8_) return static_cast<int>(length_);
  int columns = 0;
  for (std::size_t start = 0; start < length_;) {
    std::size_t end = start + 1;
    while (end < length_ && is_continuation(static_cast<unsigned char>(line_[end]))) ++end;
    columns += column_width(decode(line().substr(start, end - start)));
    start = end;
  }
  return columns;
}

}  // namespace trevallion
