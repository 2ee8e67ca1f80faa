#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trevallion {

enum class noise_style {
  raw,    ///< unchanged, for a pipe or a file
  utf8,   ///< as the pictures of code page 437, encoded in UTF-8
  ascii,  ///< as a printable ASCII stand-in for each of those pictures
};

/// Whether the first non-empty (or non-null) of LC_ALL, LC_CTYPE and LANG
/// names a UTF-8 locale, or the character set alone ("UTF-8").
bool is_utf8_locale(const char* lc_all, const char* lc_ctype, const char* lang);

/// `byte` of noise as one UTF-16 unit, for consoles that take UTF-16: itself
/// where it acts as itself, its code page 437 picture otherwise.
char16_t shown_noise_char(unsigned char byte);

/// Drops from `shown`, a slice of a burst bound for a screen, every BEL but
/// the burst's first; `rung` says whether one was kept. A BEL takes no cell:
/// only the terminal's bell or flash is spared.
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

/// What each byte of noise shows as on one screen. Printable ASCII stands for
/// itself, and BEL, BS, TAB, LF and CR act as themselves; every other byte
/// becomes its code page 437 picture (`utf8`) or an ASCII look-alike
/// (`ascii`), so no other control and no escape sequence comes out. A picture
/// the screen's known font lacks is written as its look-alike, so the font
/// never draws its replacement glyph. Showing a byte is one look-up.
class noise_picture_table {
 public:
  /// `font_code_points`: what the screen's font can draw; nothing if unknown.
  noise_picture_table(noise_style style,
                      const std::optional<std::vector<char16_t>>& font_code_points = std::nullopt);

  void append(std::span<const unsigned char> noise, std::string& out) const;

  struct shown_char {
    std::array<char, 3> bytes{};
    std::size_t size = 0;
  };

 private:
  std::array<shown_char, 256> table_{};
};

}  // namespace trevallion
