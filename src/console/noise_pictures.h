#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trevallion {

/// How noise bytes are shown.
enum class noise_style {
  raw,    ///< unchanged, for a pipe or a file
  utf8,   ///< as the pictures of code page 437, encoded in UTF-8
  ascii,  ///< as a printable ASCII stand-in for each of those pictures
};

/// Whether the locale named by the first non-empty one of LC_ALL, LC_CTYPE
/// and LANG (each may be null) has UTF-8 as its character set, or is the
/// name of that character set alone ("UTF-8").
bool is_utf8_locale(const char* lc_all, const char* lc_ctype, const char* lang);

/// The picture that the console's code page 437 font shows for `byte`, as
/// a Unicode code point (all of them lie in the Basic Multilingual Plane).
char16_t cp437_picture(unsigned char byte);

/// What `byte` of noise looks like on a screen, as one UTF-16 code unit:
/// the byte itself where `append_noise_pictures` keeps it, its picture
/// otherwise. For consoles that take text in UTF-16.
char16_t shown_noise_char(unsigned char byte);

/// Appends to `out` what `noise` looks like on a screen, in `style`, which
/// must not be `raw`. Printable ASCII stands for itself, and BEL, BS, TAB,
/// LF and CR act as themselves; every other byte becomes its picture. So no
/// other control character, and no escape sequence, can come out of it.
void append_noise_pictures(std::span<const unsigned char> noise, noise_style style,
                           std::string& out);

/// Leaves out of `shown`, a slice of a burst as it goes to a screen, every
/// BEL but the burst's first; `rung` tells whether an earlier slice of the
/// burst kept one, and is set once this one does. A BEL takes no cell, so
/// the screen is the same; only the terminal's bell or flash is spared.
template <typename text>
void keep_first_bell(text& shown, bool& rung) {
  constexpr auto bel = static_cast<typename text::value_type>('\a');
  auto rest = std::find(shown.begin(), shown.end(), bel);
  if (rest == shown.end()) return;
  if (!rung) {
    rung = true;
    ++rest;
  }
  shown.erase(std::remove(rest, shown.end(), bel), shown.end());
}

/// What each byte of noise shows as on one screen, in `utf8` or `ascii`
/// style as `append_noise_pictures` writes it; but where the screen's font is
/// known and lacks a picture, that picture's ASCII stand-in is written in
/// its place, so that the font never draws its replacement glyph for noise.
/// Built once per screen: showing a byte is one look-up.
class noise_picture_table {
 public:
  /// `font_code_points` are the code points the screen's font can draw, in
  /// any order, or nothing when that is not known.
  noise_picture_table(noise_style style,
                      const std::optional<std::vector<char16_t>>& font_code_points = std::nullopt);

  /// Appends to `out` what `noise` looks like on the screen.
  void append(std::span<const unsigned char> noise, std::string& out) const;

  /// How many of the 256 bytes show as a stand-in because the font lacks
  /// their picture.
  std::size_t pictures_replaced() const { return replaced_; }

  struct shown_char {
    std::array<char, 3> bytes{};
    std::size_t size = 0;
  };

 private:
  std::array<shown_char, 256> table_{};
  std::size_t replaced_ = 0;
};

}  // namespace trevallion
