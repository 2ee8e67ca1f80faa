/*
 * Replays short scripts of console steps on a screen record and compares the screen it draws with
 * the one expected. The scripts sit in a table, so a new situation needs only a new row. One loop
 * turns each step into the matching call on the record.
 */
#include "console/screen_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace trevallion {
namespace {

// One step a console takes: a text written (its own), a line typed, a
// keyword understood, or a clear.
struct step {
  enum { write, type, understand, clear } kind;
  // `type` and `clear` ignore the text, so the default lets their rows leave it out.
  std::string_view text = {};
};

// One script and the screen it must give; `name` only labels a failure.
struct record_case {
  const char* name;
  std::vector<step> steps;
  std::string drawn;
};

// clang-format off
const record_case cases[] = {
    {"nothing_yet", {}, ""},
    {"texts_in_order", {{step::write, "\nbanner\n"}, {step::write, "\n\nLogin: "}}, "\nbanner\n\n\nLogin: "},
    {"a_clear_forgets_all_before_it", {{step::write, "old"}, {step::type}, {step::understand, "cls"}, {step::clear}, {step::write, "new"}}, "new"},
    {"a_typed_line_is_an_empty_line", {{step::write, "Login: "}, {step::type}, {step::write, "next"}}, "Login: \nnext"},
    {"the_keyword_where_it_was_typed", {{step::write, "Login: "}, {step::type}, {step::understand, "kwint"}, {step::write, "\nExiting..."}}, "Login: kwint\n\nExiting..."},
    {"the_keyword_names_the_last_line", {{step::write, "a: "}, {step::type}, {step::write, "b: "}, {step::type}, {step::understand, "kwint"}}, "a: \nb: kwint\n"},
    {"a_line_after_the_keyword_is_empty", {{step::write, "a: "}, {step::type}, {step::understand, "kwint"}, {step::write, "b: "}, {step::type}}, "a: \nb: \n"},
    {"no_keyword_without_a_line", {{step::understand, "kwint"}, {step::write, "Login: "}}, "Login: "},
};
// clang-format on

TEST(screen_record, draws_the_program_s_own_texts_and_keyword_as_they_stood) {
  for (const record_case& c : cases) {
    // A fresh record for each case, so nothing carries over from the row before.
    screen_record record;
    for (const step& s : c.steps) {
      switch (s.kind) {
        case step::write:
          record.wrote(s.text);
          break;
        case step::type:
          // Typing after "a: " stores offset 3; if "b: " and a second line follow, that one stores
          // 6, and a keyword then lands after "b: ".
          record.line_typed();
          break;
        case step::understand:
          record.understood(s.text);
          break;
        case step::clear:
          record.cleared();
          break;
      }
    }
    // EXPECT rather than ASSERT, so that one run reports every failing row.
    EXPECT_EQ(record.drawn(), c.drawn) << c.name;
  }
}

}  // namespace
}  // namespace trevallion
