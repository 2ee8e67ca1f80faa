/*
 * Turns noise bytes into what a screen shows, by way of three 256-entry tables built from two rows
 * of pictures and two matching rows of ASCII look-alikes. Every path first asks whether a byte
 * acts as itself and only then looks up its picture or look-alike. The UTF-8 table is the UTF-16
 * one encoded, so both kinds of console show the same characters. A noise_picture_table copies one
 * of the shared tables and may patch its copy for a font, after which appending only reads it.
 */
#include "console/noise_pictures.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace trevallion {
namespace {

// Code page 437 as the console shows it: 0x01-0x1F and 0x7F as pictures,
// 0x80-0xFF as the Unicode consortium's mapping of the code page.
constexpr std::u16string_view low_pictures = u"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t delete_picture = u'⌂';
constexpr std::u16string_view high_pictures =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// The lookups index these rows by `byte - 1` and `byte - 0x80` without a range check, so the exact
// lengths are what keeps them in bounds. Lengths count UTF-16 units: each picture must be a single
// unit.
static_assert(low_pictures.size() == 0x1F);
static_assert(high_pictures.size() == 0x80);

// An ASCII look-alike of each picture.
constexpr std::string_view low_stand_ins = "oov***.ooooodd*><|!PS_|^v><L-^v";
constexpr char delete_stand_in = '^';
constexpr std::string_view high_stand_ins =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"
    ":%#|++++++|+++++++++-++++++++=+++++++++++++#_[]^"
    "aBGnEoutOOOd8oen=+><()/~o..vn2# ";
static_assert(low_stand_ins.size() == 0x1F);
static_assert(high_stand_ins.size() == 0x80);

constexpr bool acts_as_itself(unsigned char byte) {
  constexpr unsigned char bel = 0x07, bs = 0x08, tab = 0x09, lf = 0x0A, cr = 0x0D;
  return (byte >= 0x20 && byte < 0x7F) || byte == bel || byte == bs || byte == tab || byte == lf ||
         byte == cr;
}

using utf8_char = noise_picture_table::shown_char;

// Three bytes are enough for any single UTF-16 unit that is not half of a surrogate pair. U+2591
// (░) becomes E2 96 91: 0x2 from the top four bits, then 0x16 and 0x11 from the next two groups of
// six.
constexpr utf8_char encode_utf8(char16_t code) {
  auto byte = [](unsigned value) { return static_cast<char>(value); };
  if (code < 0x80) return {{byte(code)}, 1};
  if (code < 0x800) return {{byte(0xC0 | (code >> 6)), byte(0x80 | (code & 0x3F))}, 2};
  return {
      {byte(0xE0 | (code >> 12)), byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F))},
      3};
}

// Gives a picture even to bytes that act as themselves, such as • for 0x07, so callers check
// `acts_as_itself` first. Byte 0 has no entry in the row and shows as a blank.
constexpr char16_t picture_of(unsigned char byte) {
  if (byte == 0x00) return u' ';
  if (byte < 0x20) return low_pictures[byte - 1];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return delete_picture;
  return high_pictures[byte - 0x80];
}

constexpr char stand_in_of(unsigned char byte) {
  if (byte == 0x00) return ' ';
  if (byte < 0x20) return low_stand_ins[byte - 1];
  if (byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return delete_stand_in;
  return high_stand_ins[byte - 0x80];
}

constexpr char16_t shown_as_picture(unsigned char byte) {
  return acts_as_itself(byte) ? char16_t{byte} : picture_of(byte);
}
constexpr char shown_as_stand_in(unsigned char byte) {
  return acts_as_itself(byte) ? static_cast<char>(byte) : stand_in_of(byte);
}

// Built once, at compile time, so that the hot loop is one look-up a byte.
template <typename Shown>
constexpr auto make_table(Shown shown) {
  std::array<decltype(shown(0)), 256> table{};
  // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = shown(static_cast<unsigned char>(byte));
  return table;
}

constexpr auto utf16_table = make_table(shown_as_picture);
constexpr auto utf8_table =
    make_table([](unsigned char b) { return encode_utf8(shown_as_picture(b)); });
constexpr auto ascii_table = make_table([](unsigned char b) {
  return utf8_char{{shown_as_stand_in(b)}, 1};
});

// language_territory.codeset@modifier; a codeset alone ("UTF-8", as macOS's
// terminal sets LC_CTYPE and its ssh sends it) asks for that codeset.
bool names_utf8(std::string_view locale) {
  // "de_DE.UTF-8@euro" is cut to "UTF-8" and folded to "utf8". Without a dot the whole name is
  // compared, so "en_US" fails.
  std::size_t dot = locale.find('.');
  std::string_view codeset = dot == std::string_view::npos ? locale : locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (char c : codeset)
    if (c != '-') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return folded == "utf8";
}

}  // namespace

bool is_utf8_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* name : {lc_all, lc_ctype, lang})
    if (name != nullptr && *name != '\0') return names_utf8(name);
  return false;
}

char16_t shown_noise_char(unsigned char byte) { return utf16_table[byte]; }

namespace {

void append_from(const std::array<utf8_char, 256>& table, std::span<const unsigned char> noise,
                 std::string& out) {
  for (unsigned char byte : noise) {
    const utf8_char& shown = table[byte];
    out.append(shown.bytes.data(), shown.size);
  }
}

}  // namespace

// Any style but `utf8` starts from the ASCII table and ignores the font, `raw` included.
noise_picture_table::noise_picture_table(
    noise_style style, const std::optional<std::vector<char16_t>>& font_code_points)
    : table_(style == noise_style::utf8 ? utf8_table : ascii_table) {
  if (style != noise_style::utf8 || !font_code_points) return;
  std::vector<char16_t> in_font = *font_code_points;
  // The binary search below needs sorted input, and the caller's list may come in any order.
  std::sort(in_font.begin(), in_font.end());
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto b = static_cast<unsigned char>(byte);
    if (acts_as_itself(b) || std::binary_search(in_font.begin(), in_font.end(), picture_of(b)))
      continue;
    // Replaces this table's own entry; the shared tables stay as they are. An empty font list,
    // unlike an absent one, replaces every picture.
    table_[byte] = ascii_table[byte];
  }
}

void noise_picture_table::append(std::span<const unsigned char> noise, std::string& out) const {
  append_from(table_, noise, out);
}

}  // namespace trevallion
