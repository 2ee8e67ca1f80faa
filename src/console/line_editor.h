#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trevallion {

/// What one byte typed did to the line being edited.
enum class key_effect {
  none,       ///< nothing shown changes: a byte of a key or of a sequence
  appended,   ///< a character was added at the end of the line
  changed,    ///< the line changed otherwise: something was erased
  line_done,  ///< the line is complete (Enter), ready to hand over
  input_end,  ///< end of input (Ctrl-D on an empty line)
  repaint,    ///< the line is as it was; the screen is to be painted again (Ctrl-L)
};

/// Whether `effect` ends the line being edited: nothing typed after it
/// belongs to it.
constexpr bool ends_the_line(key_effect effect) {
  return effect == key_effect::line_done || effect == key_effect::input_end;
}

/// The login line as typed at a terminal that echoes nothing itself: fed
/// the bytes as they come, it keeps the line and tells what to show of it.
/// It does no input or output of its own.
///
/// What it takes, whatever the terminal's own settings would have made of
/// it:
/// - printable text, in UTF-8 (or one byte a character where the terminal
///   is not UTF-8); a byte that is no part of a valid character is dropped;
/// - Backspace (DEL or BS) erases the last character, Ctrl-U the line,
///   Ctrl-W the last word as the Linux terminal's word erase does (a run of
///   letters, digits, `_` and characters beyond ASCII, and whatever else
///   follows it);
/// - Enter as CR, LF or CR LF, which ends one line, not two;
/// - Ctrl-D, as a terminal's canonical line takes it: on an empty line it
///   ends input; otherwise it hands what was typed over without a line end,
///   so that it can no longer be erased, and a Ctrl-D right after that ends
///   the line;
/// - Ctrl-L asks for the screen to be painted again, and is no part of the
///   line;
/// - escape sequences (arrows, function keys, a bracketed paste's markers,
///   strings a terminal sends) and every other control character, the tab
///   among them, are taken and are no part of the line: it holds exactly what
///   the row shows.
///
/// It holds up to `capacity` bytes of a line, as a terminal's canonical line
/// does, and drops what is typed beyond them; the line handed over is its
/// first bytes, as many as the receiver has room for. Everything typed is
/// wiped as soon as it is handed over or dropped.
class line_editor {
 public:
  /// What a Linux terminal's canonical line holds at most.
  static constexpr std::size_t capacity = 4095;

  explicit line_editor(bool utf8);
  ~line_editor();
  line_editor(const line_editor&) = delete;
  line_editor& operator=(const line_editor&) = delete;

  /// Takes one byte as typed.
  key_effect take(unsigned char byte);

  /// What the end of input (a terminal hung up) does: a line typed so far
  /// counts, as in a canonical line.
  key_effect input_closed() const {
    return empty() ? key_effect::input_end : key_effect::line_done;
  }

  /// Copies the first `into.size()` bytes of the line into `into`, fills
  /// the rest with zero bytes and returns how many it copied; then wipes the
  /// line and starts the next one.
  std::size_t hand_over(std::span<char> into);

  /// Wipes the line and forgets any key half taken: what was typed is
  /// dropped.
  void drop();

  /// Whether the last byte taken was an ESC that may start a sequence:
  /// an Escape key pressed alone looks the same until the next byte.
  bool after_escape() const { return state_ == state::escape; }

  /// Takes the ESC last taken for a key of its own (Escape, shown as
  /// nothing), so that the next byte starts a key anew; for a console that
  /// has waited long enough for the rest of a sequence.
  void take_escape_alone();

  /// The end of the line that fits in `room` columns, whole characters
  /// only: what the prompt's row shows after the prompt.
  std::string_view shown_end(int room) const;

  /// The last character of the line, as its bytes.
  std::string_view last_character() const;

  /// How many columns the whole line takes.
  int width() const;

  bool empty() const { return length_ == 0; }

 private:
  enum class state : std::uint8_t {
    text,
    escape,            // after ESC
    single_shift,      // after ESC O: one byte more
    control_sequence,  // after ESC [: up to a final byte
    string,            // after ESC ] or ESC P and the like: up to BEL or ST
    string_escape,     // ESC within a string
  };

  key_effect take_control(unsigned char byte);
  key_effect take_sequence(unsigned char byte);
  key_effect take_utf8(unsigned char byte);
  key_effect append(std::string_view character);
  key_effect append_byte(unsigned char byte);
  key_effect erase_last();
  key_effect erase_word();
  key_effect erase_line();
  key_effect end_of_file();
  std::size_t start_of_last() const;
  std::string_view line() const { return {line_.data(), length_}; }

  bool utf8_;
  std::array<char, capacity> line_{};
  std::size_t length_ = 0;
  /// Bytes handed over by Ctrl-D, which no erase takes back.
  std::size_t fixed_ = 0;
  state state_ = state::text;
  /// A UTF-8 character under way: its bytes so far, and how many to come.
  std::array<unsigned char, 4> pending_{};
  std::size_t pending_length_ = 0;
  std::size_t pending_missing_ = 0;
  /// The last line ended with CR: an LF right after it ends nothing more.
  bool after_cr_ = false;
};

/// How many columns a terminal gives `code_point`: 0 for combining marks
/// and other characters of no width, 2 for East Asian wide and fullwidth
/// ones (as a small table of our own has them, wider where unsure, so that
/// a row never takes more than it was given), 1 for the rest.
int column_width(char32_t code_point);

}  // namespace trevallion
