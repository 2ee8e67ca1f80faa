#include "console/posix/console_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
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

// A console as GIO_UNIMAP shows it: each question is answered from the map
// it holds by then (the last one again once they run out), with as many
// entries as there is room for, the count it has, and ENOMEM if the room
// was too little; or with `error` alone.
struct fake_console_map {
  std::vector<std::vector<unipair>> held;
  int error = 0;
  std::size_t asked = 0;

  int operator()(unimapdesc& map) {
    if (error != 0) return error;
    const std::vector<unipair>& now = held[std::min(asked++, held.size() - 1)];
    std::size_t room = map.entry_ct;
    std::copy_n(now.begin(), std::min(room, now.size()), map.entries);
    map.entry_ct = static_cast<unsigned short>(now.size());
    return now.size() <= room ? 0 : ENOMEM;
  }
};

TEST(console_font_code_points, asks_for_the_count_and_then_for_the_entries) {
  const unipair face{u'☺', 0x01}, block{u'█', 0xDB}, shade{u'▓', 0xB2}, a{u'A', 0x41};
  struct font_case {
    const char* name;
    fake_console_map console;
    const char16_t* expected;  // null: nothing known
  };
  // clang-format off
  const font_case cases[] = {
      {"one_font",               {{{face, block, shade}}},                 u"☺█▓"},
      {"larger_font_since",      {{{face}, {face, block, shade}}},         u"☺█▓"},
      {"smaller_font_since",     {{{face, block, shade}, {block}}},        u"█"},
      {"a_new_font_every_time",  {{{a}, {a, a}, {a, a, a}, {a, a, a, a}}}, nullptr},
      {"no_map",                 {{{}}},                                   nullptr},
      {"no_console",             {{{face}}, ENOTTY},                       nullptr},
  };
  // clang-format on
  for (const font_case& c : cases) {
    fake_console_map console = c.console;
    std::optional<std::vector<char16_t>> got = console_font_code_points(std::ref(console));
    ASSERT_EQ(got.has_value(), c.expected != nullptr) << c.name;
    if (got) {
      EXPECT_EQ(std::u16string(got->begin(), got->end()), c.expected) << c.name;
    }
  }
}

#endif

TEST(console_font_code_points, knows_nothing_of_what_is_no_virtual_console) {
  EXPECT_FALSE(console_font_code_points(-1).has_value());
}

}  // namespace
}  // namespace trevallion
