#include "console/posix/console_font.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevallion {
namespace {

#ifdef __linux__

// Each entry pairs a code point with the glyph that draws it; a font draws
// several code points with one glyph, and the positions are small numbers
// that are no code point of a picture.
TEST(code_points_of, takes_each_entrys_code_point_not_its_glyph) {
  const std::vector<unipair> entries = {{u'☺', 0x01}, {u'█', 0xDB}, {u'▓', 0xB2},
                                        {u'A', 0x41}, {u'Α', 0x41}, {u'\uFFFD', 0xFE}};
  EXPECT_EQ(code_points_of(entries),
            (std::vector<char16_t>{u'☺', u'█', u'▓', u'A', u'Α', u'\uFFFD'}));
  EXPECT_TRUE(code_points_of({}).empty());
}

#endif

TEST(console_font_code_points, knows_nothing_of_what_is_no_virtual_console) {
  EXPECT_FALSE(console_font_code_points(-1).has_value());
}

}  // namespace
}  // namespace trevallion
