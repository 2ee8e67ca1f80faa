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

/// Whether nothing typed after `effect` belongs to the line.
constexpr bool ends_the_line(key_effect effect) {
  return effect == key_effect::line_done || effect == key_effect::input_end;
}

/// The login line at a terminal that echoes nothing: fed the bytes as they
/// come, it keeps the line and says what to show. No I/O of its own.
///
/// Whatever the terminal's settings, it takes:
/// - printable UTF-8 (or a byte a character off UTF-8); invalid bytes dropped;
/// - Backspace (DEL, BS), Ctrl-U (the line) and Ctrl-W (a word, as the Linux
///   terminal's word erase: letters, digits, `_`, non-ASCII, and what follows);
/// - Enter as CR, LF or CR LF: one line, not two;
/// - Ctrl-D as a canonical line: on an empty line the end of input; else what
///   was typed can no longer be erased, and a Ctrl-D right after ends the line;
/// - Ctrl-L: a repaint;
/// - escape sequences (keys, paste markers, terminal reports) and every other
///   control, tab included, as nothing: the line is exactly what the row shows.
///
/// Holds up to `capacity` bytes, as a canonical line, dropping the rest, and
/// hands over as many first bytes as the receiver has room for. All typed is
/// wiped once handed over or dropped.
class line_editor {
 public:
  /// As a Linux terminal's canonical line.
  static constexpr std::size_t capacity = 4095;

  explicit line_editor(bool utf8);
  ~line_editor();
  line_editor(const line_editor&) = delete;
  line_editor& operator=(const line_editor&) = delete;

  key_effect take(unsigned char byte);

  /// At the end of input (a hang-up) a line typed so far counts.
  key_effect input_closed() const {
    return empty() ? key_effect::input_end : key_effect::line_done;
  }

  /// Copies the line's first `into.size()` bytes, zero-fills the rest of
  /// `into` and returns the count; then wipes the line for the next one.
  std::size_t hand_over(std::span<char> into);

  /// Wipes the line and any key half taken.
  void drop();

  /// The last byte was an ESC that may start a sequence: a lone Escape
  /// looks the same until the next byte.
  bool after_escape() const { return state_ == state::escape; }

  /// Takes that ESC as the Escape key alone (shown as nothing), once the
  /// console has waited long enough for the rest of a sequence.
  void take_escape_alone();

  /// The end of the line that fits in `room` columns, whole characters.
  std::string_view shown_end(int room) const;

  std::string_view last_character() const;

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

/// Columns a terminal gives `code_point`: 0 for combining marks and other
/// characters of no width, 2 for East Asian wide and fullwidth ones (wide
/// where unsure, so a row never overflows), 1 for the rest.
int column_width(char32_t code_point);

}  // namespace trevallion
