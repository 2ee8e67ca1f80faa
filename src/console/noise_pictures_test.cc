/*
 * Checks the byte-to-picture mapping from several sides: fixed samples, then properties over all
 * 256 byte values, then tables narrowed by a font, and at the end the bell filter. Small helpers
 * turn a call that appends to a string into one that returns it, and decode UTF-8 back into code
 * points so that characters can be compared as numbers. Expected look-alikes are mostly taken from
 * the ASCII style rather than spelled out, which ties the styles to each other.
 */
#include "console/noise_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevallion {
namespace {

struct locale_case {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  bool utf8;
};

// The first variable that is set decides even when it says no: LC_ALL "C" wins over a UTF-8 LANG.
// An empty string counts as unset, just like null, so {"", "", "fr_FR.UTF-8"} falls through to
// LANG.
TEST(is_utf8_locale, takes_the_first_variable_that_is_set) {
  const locale_case cases[] = {
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, "de_DE.UTF-8@euro", "C", true},
      {"", "", "fr_FR.UTF-8", true},
      {nullptr, "UTF-8", nullptr, true},
      {nullptr, "utf8", "C", true},
      {"C", nullptr, "en_US.UTF-8", false},
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const locale_case& c : cases)
    EXPECT_EQ(is_utf8_locale(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
}

std::string pictures(std::vector<unsigned char> noise, noise_style style) {
  std::string out;
  append_noise_pictures(noise, style, out);
  return out;
}

// The samples sit at the edges of the lookup ranges (0x01, 0x1F, 0x7F, 0x80), where an index off
// by one would show. 0x1B, the escape byte, must come out as an arrow and not start a sequence.
TEST(noise_pictures, shows_code_page_437) {
  EXPECT_EQ(pictures({0x01, 0x1B, 0x1F, 0x7F}, noise_style::utf8), "☺←▼⌂");
  EXPECT_EQ(pictures({0x80, 0x9B, 0xB3, 0xDB, 0xE1, 0xFD, 0xFE}, noise_style::utf8), "Ç¢│█ß²■");
  EXPECT_EQ(pictures({'K', 'w', ' ', '~'}, noise_style::utf8), "Kw ~");
}

// These five have pictures in the code page as well, so this holds only while acting as itself is
// checked before the picture is looked up.
TEST(noise_pictures, keeps_five_controls_acting_as_themselves) {
  for (noise_style style : {noise_style::utf8, noise_style::ascii})
    EXPECT_EQ(pictures({0x07, 0x08, 0x09, 0x0A, 0x0D}, style), "\a\b\t\n\r");
}

TEST(noise_pictures, stands_in_with_look_alikes_in_ascii) {
  EXPECT_EQ(pictures({0x01, 0x1B, 0x80, 0xC4, 0xDB, 0xFE, 'a'}, noise_style::ascii), "o<C-##a");
}

// Decodes UTF-8 that is known to be well formed into code points.
std::vector<char32_t> code_points(const std::string& utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For █ (E2 96 88) the lead gives 0x2, and the two steps below make it 0x96 and then
    // 0x2588.
    char32_t point = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t k = 1; k < size; ++k)
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    points.push_back(point);
    i += size;
  }
  return points;
}

bool is_kept_control(char32_t c) {
  return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
}
// The upper range ends before 0xA0 because byte 0xFF properly shows as U+00A0, the no-break space.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The property that keeps the terminal safe: whatever the noise, no escape,
// no C1 control and no other control comes out, and every byte is one
// character on the screen.
TEST(noise_pictures, no_byte_becomes_a_terminal_command) {
  std::vector<unsigned char> every_byte;
  every_byte.reserve(256);
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<unsigned char>(b));

  std::vector<char32_t> shown = code_points(pictures(every_byte, noise_style::utf8));
  // Fatal on a mismatch, since the loop below takes the position of a character for the byte it
  // came from.
  ASSERT_EQ(shown.size(), every_byte.size());
  for (std::size_t b = 0; b < shown.size(); ++b) {
    // A kept control may come only from its own byte: a line feed at any position but 0x0A fails.
    EXPECT_TRUE(!is_control(shown[b]) || (is_kept_control(shown[b]) && shown[b] == b))
        << "byte " << b << " shows as U+" << std::hex << static_cast<unsigned>(shown[b]);
    // Each character must fit one UTF-16 unit, which is all that `shown_noise_char` can return.
    EXPECT_LE(shown[b], 0xFFFFu);
  }

  std::string ascii = pictures(every_byte, noise_style::ascii);
  ASSERT_EQ(ascii.size(), every_byte.size());
  for (std::size_t b = 0; b < ascii.size(); ++b) {
    auto c = static_cast<unsigned char>(ascii[b]);
    EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (is_kept_control(c) && c == b)) << "byte " << b;
  }
}

// A console that takes UTF-16 must be shown the same characters as a
// terminal that takes UTF-8.
TEST(shown_noise_char, is_the_utf8_picture_in_utf16) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    std::vector<char32_t> utf8 = code_points(pictures({byte}, noise_style::utf8));
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_EQ(char32_t{shown_noise_char(byte)}, utf8[0]) << "byte " << b;
  }
}

TEST(cp437_picture, matches_what_the_screen_gets) {
  EXPECT_EQ(cp437_picture(0x03), u'♥');
  EXPECT_EQ(cp437_picture(0x41), u'A');
  EXPECT_EQ(cp437_picture(0xC9), u'╔');
  EXPECT_EQ(cp437_picture(0xFF), u'\u00A0');
}

std::string shown_with(const noise_picture_table& table, std::vector<unsigned char> noise) {
  std::string out;
  table.append(noise, out);
  return out;
}

// Every code point but `missing` among those the bytes 1 to 255 show.
std::vector<char16_t> font_without(std::u16string_view missing) {
  std::vector<char16_t> font;
  for (unsigned byte = 1; byte < 256; ++byte) {
    char16_t picture = cp437_picture(static_cast<unsigned char>(byte));
    if (missing.find(picture) == std::u16string_view::npos) font.push_back(picture);
  }
  return font;
}

// The three missing pictures come from the three separate sources: the low row, the high row and
// the lone one for 0x7F. Their neighbours ☻ and ░ stay pictures, which shows that the font is
// checked for each byte on its own.
TEST(noise_picture_table, writes_a_stand_in_where_the_font_lacks_the_picture) {
  noise_picture_table table(noise_style::utf8, font_without(u"☺▓⌂"));
  EXPECT_EQ(table.pictures_replaced(), 3u);
  // ☺ (0x01), ▓ (0xB2) and ⌂ (0x7F) as in ASCII; ☻ (0x02) and ░ (0xB0) as pictures.
  EXPECT_EQ(shown_with(table, {0x01, 0x02, 0xB2, 0xB0, 0x7F, 'a'}),
            pictures({0x01}, noise_style::ascii) + "☻" + pictures({0xB2}, noise_style::ascii) +
                "░" + pictures({0x7F}, noise_style::ascii) + "a");
}

TEST(noise_picture_table, keeps_every_picture_of_a_whole_font_or_an_unknown_one) {
  std::vector<unsigned char> every_byte;
  for (unsigned byte = 1; byte < 256; ++byte)
    every_byte.push_back(static_cast<unsigned char>(byte));
  std::string all_pictures = pictures(every_byte, noise_style::utf8);
  EXPECT_EQ(shown_with(noise_picture_table(noise_style::utf8, font_without(u"")), every_byte),
            all_pictures);
  EXPECT_EQ(shown_with(noise_picture_table(noise_style::utf8), every_byte), all_pictures);
  // In ASCII style the font is not consulted, so a missing ☺ makes no difference.
  EXPECT_EQ(shown_with(noise_picture_table(noise_style::ascii, font_without(u"☺")), every_byte),
            pictures(every_byte, noise_style::ascii));
}

// What acts as itself is no picture: a font without it changes nothing.
TEST(noise_picture_table, leaves_what_acts_as_itself) {
  // The font lacks even plain letters here, yet 'A' and 'z' must come through, because bytes that
  // act as themselves skip the font check.
  noise_picture_table table(noise_style::utf8, font_without(u"\a\t\nAz"));
  EXPECT_EQ(table.pictures_replaced(), 0u);
  EXPECT_EQ(shown_with(table, {0x07, 0x09, 0x0A, 'A', 'z'}), "\a\t\nAz");
}

}  // namespace
}  // namespace trevallion

namespace trevallion {
namespace {

// Slices of one burst, one after another, as the console sends them.
TEST(keep_first_bell, keeps_the_first_bell_of_a_burst_and_no_other) {
  struct bell_case {
    const char* name;
    std::vector<std::string> slices;
    std::vector<std::string> sent;
  };
  const bell_case cases[] = {
      {"none", {"ab", "cd"}, {"ab", "cd"}},
      {"one", {"a\ab"}, {"a\ab"}},
      {"several_in_a_slice", {"\a\aa\ab\a"}, {"\aab"}},
      {"later_slices_ring_no_more", {"a", "b\a\a", "\ac\a", "\a"}, {"a", "b\a", "c", ""}},
  };
  for (const bell_case& c : cases) {
    // Lives as long as one burst: set anew for each case but carried across its slices. That is
    // why "\ac\a" comes out as "c" once an earlier slice has rung.
    bool rung = false;
    std::vector<std::string> sent;
    // Taken by value, because the filter edits the slice in place and the cases are const.
    for (std::string slice : c.slices) {
      keep_first_bell(slice, rung);
      sent.push_back(slice);
    }
    EXPECT_EQ(sent, c.sent) << c.name;
  }
  // The filter is a template over the text type, so wide characters get their own check: the first
  // bell and the picture stay, the second bell goes.
  std::wstring wide = L"\a\x2591\a";
  bool rung = false;
  keep_first_bell(wide, rung);
  EXPECT_EQ(wide, L"\a\x2591") << "for a console that takes UTF-16 too";
}

}  // namespace
}  // namespace trevallion
