/*
 * Feeds key bytes to a `line_editor` and checks three views of it: the lines it hands over, the
 * `key_effect` that `take()` returns for a key, and the end of the line that fits a given room.
 * Most checks are table rows run as parameterized tests, each on an editor of its own, so no row
 * depends on another. `lines_of` drives the editor as a caller would: it calls `hand_over()` once
 * `take()` reports `line_done`, and goes on with the same editor. The single tests cover state
 * that outlives one key, such as an open escape sequence or a character half taken, and
 * `column_width` is checked directly.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace trevallion {
namespace {

using namespace std::string_literals;

// Size of the buffer a line is handed over into, not of what the editor holds: a row case below
// types 142 characters and expects a width of 142.
constexpr std::size_t kept_size = 139;
// Stands in the list of lines where `input_end` was reported, so that its order among the lines is
// checked too. No case may type this text as a line.
const std::string end_of_input = "<end of input>";

// Feeds `typed` byte by byte; each line handed over, and each end of input,
// in order. What is left unfinished at the end is left out.
std::vector<std::string> lines_of(line_editor& editor, std::string_view typed) {
  std::vector<std::string> lines;
  std::array<char, kept_size> into{};
  // `char` may be signed; the cast keeps bytes such as 0xe9 in the range 0x80 to 0xff instead of
  // letting them turn negative.
  for (char byte : typed) {
    switch (editor.take(static_cast<unsigned char>(byte))) {
      case key_effect::line_done: {
        std::size_t kept = editor.hand_over(into);
        lines.emplace_back(into.data(), kept);
        // `into` is reused for each line, so a leftover of a longer one would show here: "next"
        // after a line of 139 must leave 135 zero bytes.
        EXPECT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(kept), into.end(),
                                [](char c) { return c == '\0'; }));
        // Holds for a line too long for `into` as well: the "yz" typed past 139 must not turn up
        // at the start of the next line.
        EXPECT_TRUE(editor.empty());
        break;
      }
      // The loop does not stop here, because the editor has to take keys after an end of input:
      // "\x04" and then "a\r" gives the marker and "a".
      case key_effect::input_end:
        lines.push_back(end_of_input);
        break;
      default:
        break;
    }
  }
  return lines;
}

// Starts from a new editor, so nothing carries over between calls. Tests that check what an editor
// remembers pass their own to the overload above.
std::vector<std::string> lines_of(std::string_view typed, bool utf8 = true) {
  line_editor editor(utf8);
  return lines_of(editor, typed);
}

struct line_case {
  const char* name;
  // Literals are split after a hex escape when the next character is a hex digit: "\x7fc" would be
  // read as one escape, "\x7f" "c" is two bytes. A typed NUL needs the `s` suffix, or the string
  // would end there.
  std::string typed;
  std::vector<std::string> lines;
  // Last and defaulted, so that just the eight-bit cases have to name it.
  bool utf8 = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of its raw bytes.
void PrintTo(const line_case& c, std::ostream* out) { *out << c.name; }

// Fills `into` exactly. With "yz" added the editor holds 141 characters, and ten backspaces leave
// 131, not 129: erasing counts from what was typed, not from the 139 that would be handed over.
const std::string x139(139, 'x');

// clang-format off
const line_case line_cases[] = {
    {"enter_as_cr", "abc\r", {"abc"}},
    {"enter_as_lf", "abc\n", {"abc"}},
    {"enter_as_cr_lf_is_one_line", "abc\r\ndef\r\n", {"abc", "def"}},
    {"lf_cr_is_two_lines", "abc\n\r", {"abc", ""}},
    {"cr_cr_is_two_lines", "abc\r\r", {"abc", ""}},
    {"empty_lines", "\r\n\n\r", {"", "", ""}},
    {"many_lines_at_once", "one\rtwo\nthree\r\n", {"one", "two", "three"}},
    {"backspace_as_del", "abx\x7f" "c\r", {"abc"}},
    {"backspace_as_bs", "abx\x08" "c\r", {"abc"}},
    {"backspace_on_an_empty_line", "\x7f\x7f" "a\r", {"a"}},
    {"backspace_erases_a_whole_character", "a\xc3\xa9\x7f" "b\r", {"ab"}},
    {"backspace_erases_a_wide_character", "a秘\x7f\r", {"a"}},
    {"backspace_erases_a_four_byte_character", "a\xf0\x9f\x98\x80\x7f\r", {"a"}},
    {"ctrl_u_erases_the_line", "secret\x15" "cls\r", {"cls"}},
    {"ctrl_w_erases_a_word", "one two\x17" "x\r", {"one x"}},
    {"ctrl_w_erases_spaces_then_the_word", "one two  \x17\r", {"one "}},
    {"ctrl_w_stops_at_punctuation", "one-two\x17\r", {"one-"}},
    {"ctrl_w_takes_punctuation_after_a_word", "one-two--\x17\r", {"one-"}},
    {"ctrl_w_takes_letters_beyond_ascii", "a b\xc3\xa9\x17\r", {"a "}},
    {"ctrl_d_on_an_empty_line_ends_input", "\x04", {end_of_input}},
    {"input_goes_on_after_its_end", "\x04" "a\r", {end_of_input, "a"}},
    {"ctrl_d_twice_ends_the_line", "secret\x04\x04", {"secret"}},
    {"ctrl_d_once_then_more_text", "sec\x04ret\r", {"secret"}},
    {"no_erase_before_ctrl_d", "sec\x04\x7f\x7f\x15\x17ret\r", {"secret"}},
    {"erase_after_ctrl_d", "sec\x04rx\x7f\x04\x04", {"secr"}},
    {"controls_are_no_part_of_the_line", "kw\x01\x02\x03\x05\x06\x07\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x16\x19\x1a\x1c\x1d\x1e\x1fint\r", {"kwint"}},
    {"tab_is_no_part_of_the_line", "c\tls\r", {"cls"}},
    {"nul_is_no_part_of_the_line", "c\0ls\r"s, {"cls"}},
    {"arrow_keys", "a\x1b[A\x1b[B\x1b[C\x1b[D" "b\r", {"ab"}},
    {"arrow_keys_in_application_mode", "a\x1bOA\x1bOD" "b\r", {"ab"}},
    {"function_keys", "a\x1bOP\x1b[15~\x1b[24;5~" "b\r", {"ab"}},
    {"alt_and_a_key", "a\x1b" "x\x1b\x7f" "b\r", {"ab"}},
    {"bracketed_paste_markers", "\x1b[200~pasted\x1b[201~\r", {"pasted"}},
    {"a_string_up_to_bel", "a\x1b]11;rgb:0/0/0\x07" "b\r", {"ab"}},
    {"a_string_up_to_st", "a\x1bP1$r0m\x1b\\b\r", {"ab"}},
    {"enter_ends_a_sequence_cut_short", "a\x1b[1;\r", {"a"}},
    {"enter_ends_an_escape_cut_short", "a\x1b\r", {"a"}},
    {"backspace_inside_a_sequence_erases", "ab\x1b[\x08\r", {"a"}},
    {"utf8_text", "\xc3\xa9秘\xf0\x9f\x98\x80\r", {"\xc3\xa9秘\xf0\x9f\x98\x80"}},
    {"a_character_cut_short_is_dropped", "a\xe7\xa7" "b\r", {"ab"}},
    {"a_stray_continuation_is_dropped", "a\x80\xbf" "b\r", {"ab"}},
    {"overlong_forms_are_dropped", "a\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf" "b\r", {"ab"}},
    {"surrogates_are_dropped", "a\xed\xa0\x80" "b\r", {"ab"}},
    {"beyond_unicode_is_dropped", "a\xf4\x90\x80\x80\xf5\x80\x80\x80" "b\r", {"ab"}},
    {"c1_controls_in_utf8_are_dropped", "a\xc2\x9b" "b\r", {"ab"}},
    {"eight_bit_text", "a\xe9\xff" "b\r", {"a\xe9\xff" "b"}, false},
    {"eight_bit_backspace_erases_one_byte", "a\xe9\x7f" "b\r", {"ab"}, false},
    {"eight_bit_c1_controls_are_dropped", "a\x85\x9f" "b\r", {"ab"}, false},
    {"eight_bit_csi_sequence", "a\x9b" "A\x9b" "15~b\r", {"ab"}, false},
    {"eight_bit_ss3_sequence", "a\x8f" "Pb\r", {"ab"}, false},
    {"eight_bit_ctrl_w_takes_latin_letters", "a b\xe9\x17\r", {"a "}, false},
    {"line_of_139", x139 + "\r", {x139}},
    {"only_the_first_139_are_handed_over", x139 + "yz\rnext\r", {x139, "next"}},
    {"erased_back_below_139", x139 + "yz" + std::string(10, '\x7f') + "\r", {std::string(131, 'x')}},
};
// clang-format on

class line_editor_lines : public ::testing::TestWithParam<line_case> {};

TEST_P(line_editor_lines, takes_lines_as_typed) {
  const line_case& c = GetParam();
  EXPECT_EQ(lines_of(c.typed, c.utf8), c.lines);
}

// The name becomes part of the test's name, so it must be unique in its table and made of ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, line_editor_lines, ::testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes past `capacity` are dropped without ending the line or pushing out earlier ones. Each "a"
// is one byte and one column, so the width tells how many are held.
TEST(line_editor, holds_what_a_canonical_line_holds_and_drops_the_rest) {
  std::string typed(line_editor::capacity + 100, 'a');
  line_editor editor(true);
  for (char byte : typed) editor.take(static_cast<unsigned char>(byte));
  EXPECT_EQ(editor.width(), static_cast<int>(line_editor::capacity));
  // Erasing takes from what was held, not from what was dropped.
  for (int i = 0; i < 5; ++i) editor.take(0x7f);
  // Had the 100 dropped bytes been counted, five backspaces would have used up some of those and
  // left the width at `capacity`.
  EXPECT_EQ(editor.width(), static_cast<int>(line_editor::capacity) - 5);
}

TEST(line_editor, drop_forgets_the_line_and_a_key_half_taken) {
  line_editor editor(true);
  // The `s` suffix matters in these loops: a range-for over a plain literal would also feed its
  // terminating NUL.
  for (char byte : "secret\x1b["s) editor.take(static_cast<unsigned char>(byte));
  editor.drop();
  EXPECT_TRUE(editor.empty());
  // "A" would have ended the sequence.
  EXPECT_EQ(lines_of(editor, "A\r"), std::vector<std::string>{"A"});
  // 0xe7 opens a three-byte character that 0xa7 0x98 would complete. After `drop()` those two are
  // stray continuation bytes and vanish, which leaves "b" alone.
  for (char byte : "sec\xe7"s) editor.take(static_cast<unsigned char>(byte));
  editor.drop();
  EXPECT_EQ(lines_of(editor,
                     "\xa7\x98"
                     "b\r"),
            std::vector<std::string>{"b"});
}

// An Escape key alone, once the console has waited for more in vain, takes
// no key after it.
TEST(line_editor, escape_taken_alone_leaves_the_next_key_alone) {
  line_editor editor(true);
  for (char byte : "ab\x1b"s) editor.take(static_cast<unsigned char>(byte));
  EXPECT_TRUE(editor.after_escape());
  // Settles just the pending Escape; the "ab" typed before it stays in the line, hence "abc"
  // below.
  editor.take_escape_alone();
  EXPECT_FALSE(editor.after_escape());
  EXPECT_EQ(lines_of(editor, "c\r"), std::vector<std::string>{"abc"});
  // Without it, the next key was the rest of a sequence.
  for (char byte : "ab\x1b"s) editor.take(static_cast<unsigned char>(byte));
  // Escape followed by "c" counts as one Alt key, so both bytes are swallowed. The editor was
  // empty again after "abc" was handed over, so it can be reused here.
  EXPECT_EQ(lines_of(editor, "c\r"), std::vector<std::string>{"ab"});
}

// What each key does to the row: the console writes a character appended
// at the end as it is, and draws the row again for any other change.
struct effect_case {
  const char* name;
  // Fed first, with its effects ignored; it sets up the state in which `key` is judged, be it a
  // line, an open sequence or a character half taken.
  std::string before;
  unsigned char key;
  key_effect effect;
};

void PrintTo(const effect_case& c, std::ostream* out) { *out << c.name; }

// clang-format off
const effect_case effect_cases[] = {
    {"printable", "ab", 'c', key_effect::appended},
    {"last_byte_of_a_character", "a\xe7\xa7", 0x98, key_effect::appended},
    {"first_byte_of_a_character", "a", 0xe7, key_effect::none},
    {"backspace", "ab", 0x7f, key_effect::changed},
    {"backspace_on_nothing", "", 0x7f, key_effect::none},
    {"ctrl_u", "ab", 0x15, key_effect::changed},
    {"ctrl_u_on_nothing", "", 0x15, key_effect::none},
    {"ctrl_w", "ab", 0x17, key_effect::changed},
    {"final_byte_of_a_sequence", "ab\x1b[", 'A', key_effect::none},
    {"a_control", "ab", 0x01, key_effect::none},
    {"ctrl_d_mid_line", "ab", 0x04, key_effect::none},
    {"enter", "ab", '\r', key_effect::line_done},
    {"ctrl_d_on_an_empty_line", "", 0x04, key_effect::input_end},
    {"ctrl_l", "ab", 0x0c, key_effect::repaint},
    {"ctrl_l_ending_a_sequence", "ab\x1b[1", 0x0c, key_effect::repaint},
};
// clang-format on

class line_editor_effects : public ::testing::TestWithParam<effect_case> {};

TEST_P(line_editor_effects, tell_what_to_show) {
  const effect_case& c = GetParam();
  line_editor editor(true);
  for (char byte : c.before) editor.take(static_cast<unsigned char>(byte));
  // Of a character of several bytes just the last one reports `appended`: 0xe7 gives `none`, and
  // 0x98 after 0xe7 0xa7 gives `appended`. The console thus never has to write part of a
  // character.
  EXPECT_EQ(editor.take(c.key), c.effect);
}

INSTANTIATE_TEST_SUITE_P(cases, line_editor_effects, ::testing::ValuesIn(effect_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes with `appended`: the result is the whole character, here three bytes, not the last byte
// taken.
TEST(line_editor, last_character_is_the_one_appended) {
  line_editor editor(true);
  for (char byte : "a秘"s) editor.take(static_cast<unsigned char>(byte));
  EXPECT_EQ(editor.last_character(), "秘");
}

// What the row shows of the line in the room after the prompt: its end,
// whole characters only, never more columns than the room.
struct row_case {
  const char* name;
  std::string typed;
  // In columns, not bytes. Zero and negative values are valid and show nothing.
  int room;
  // Taken from the end while whole characters fit: of "a秘密" in 3 columns, 密 takes 2 and 秘 would
  // make it 4, so 密 stands alone and one column stays free. A combining mark goes with its base:
  // "秘\xcc\x81" in 1 column shows nothing, not the bare mark.
  std::string shown;
  int width;  // of the whole line
  bool utf8 = true;
};

void PrintTo(const row_case& c, std::ostream* out) { *out << c.name; }

// clang-format off
const row_case row_cases[] = {
    {"fits", "secret", 12, "secret", 6},
    {"fits_exactly", "abcdefghijkl", 12, "abcdefghijkl", 12},
    {"longer_shows_its_end", "abcdefghijklmn", 12, "cdefghijklmn", 14},
    {"139_in_a_small_room", x139 + "END", 12, std::string(9, 'x') + "END", 142},
    {"wide_characters_take_two_columns", "秘密の言葉", 6, "の言葉", 10},
    {"a_wide_character_that_would_cross_the_edge_is_left_out", "a秘密", 3, "密", 5},
    {"fullwidth_forms", "ＡＢＣ", 4, "ＢＣ", 6},
    {"hangul", "한국어", 4, "국어", 6},
    {"emoji", "x\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 4, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 5},
    {"combining_marks_take_no_column", "e\xcc\x81" "e\xcc\x81" "e\xcc\x81", 2, "e\xcc\x81" "e\xcc\x81", 3},
    {"a_mark_never_stands_alone_at_the_start", "秘\xcc\x81", 1, "", 2},
    {"latin_beyond_ascii", "\xc3\xa9t\xc3\xa9", 2, "t\xc3\xa9", 3},
    {"eight_bit_one_column_a_byte", "ab\xe9\xe9", 3, "b\xe9\xe9", 4, false},
    {"no_room", "secret", 0, "", 6},
    {"negative_room", "secret", -3, "", 6},
    {"empty_line", "", 12, "", 0},
};
// clang-format on

class line_editor_row : public ::testing::TestWithParam<row_case> {};

TEST_P(line_editor_row, shows_the_end_in_the_room) {
  const row_case& c = GetParam();
  line_editor editor(c.utf8);
  for (char byte : c.typed) editor.take(static_cast<unsigned char>(byte));
  EXPECT_EQ(editor.shown_end(c.room), c.shown);
  // The width does not depend on the room: 139 "x" and "END" give 142, though 12 columns are
  // shown.
  EXPECT_EQ(editor.width(), c.width);
}

INSTANTIATE_TEST_SUITE_P(cases, line_editor_row, ::testing::ValuesIn(row_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct width_case {
  char32_t code_point;
  int width;
};

// Marks and zero-width characters take 0 columns, East Asian wide characters and emoji 2, others
// 1. Neighbours in one block can differ: U+FF21 is fullwidth and takes 2, U+FF61 is halfwidth and
// takes 1.
TEST(column_width, of_each_kind_of_character) {
  const width_case cases[] = {
      {U'a', 1},      {U'\u00e9', 1}, {U'\u0416', 1},     {U'\u0301', 0},     {U'\u200b', 0},
      {U'\ufe0f', 0}, {U'\u1100', 2}, {U'\u3042', 2},     {U'\u79d8', 2},     {U'\uac00', 2},
      {U'\uff21', 2}, {U'\uff61', 1}, {U'\U0001f600', 2}, {U'\U00020000', 2}, {U'\u303f', 1},
  };
  // The cast prints the code point as a number, in hex to match the table; C++20 deletes output of
  // `char32_t` to a narrow stream.
  for (const width_case& c : cases)
    EXPECT_EQ(column_width(c.code_point), c.width) << std::hex << static_cast<int>(c.code_point);
}

}  // namespace
}  // namespace trevallion
