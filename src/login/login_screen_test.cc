#include "login/login_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake/fake_console.h"
#include "login/login_texts.h"
#include "model/promised_words.h"
#include "noise/generator.h"
#include "promised_texts.h"

namespace trevallion {
namespace {

using namespace std::string_literals;

// The screens as the user sees them, spelled out here rather than taken from
// the program. The transcripts are read in the promised words
// (in_promised_words), so these tests check where each text stands; the
// words themselves are checked once, by login_texts.are_the_promised_ones.
const std::string first_screen =
    "<clear>\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd 2001\n\n\nLogin: ";
const std::string refused = "<clear>\n\nLogin incorrect.\n\nLogin: ";
const std::string farewell =
    "\nExiting...\nTrevallion\n\n Made by the Trevallion developers\n"
    " https://trevallion.example/\n<pause>";
const std::string end = "<finish>";

// The count of a burst is the generator's value for that line: the first
// line's count is its 1st value, 41. A keyword uses up one value; a failed
// login one and one more per byte of its burst.
std::string burst(int count) { return "<noise " + std::to_string(count) + ">"; }

struct session {
  const char* name;
  std::string input;
  std::string transcript;
};

void PrintTo(const session& c, std::ostream* out) { *out << c.name; }

const session sessions[] = {
    {"no_input", "", first_screen + end},
    {"empty_line_is_refused", "\n", first_screen + burst(41) + refused + end},
    {"exit_keyword", "kwint\n", first_screen + farewell + end},
    {"exit_keyword_with_crlf", "kwint\r\n", first_screen + farewell + end},
    {"exit_keyword_without_line_break", "kwint", first_screen + farewell + end},
    {"exit_keyword_after_a_refusal_clears_nothing", "x\nkwint\n",
     first_screen + burst(41) + refused + farewell + end},
    {"exit_keyword_ends_before_later_lines", "kwint\nx\nkwint\n", first_screen + farewell + end},
    {"screen_keyword", "cls\n", first_screen + first_screen + end},
    {"screen_keyword_twice", "cls\ncls\n", first_screen + first_screen + first_screen + end},
    {"screen_keyword_after_refusal_brings_the_banner_back", "x\ncls\n",
     first_screen + burst(41) + refused + first_screen + end},
    {"banner_stays_away_after_refusals", "x\ny\n",
     // 31322 is the 43rd value: 1 for the first count, 41 for its bytes.
     first_screen + burst(41) + refused + burst(31322) + refused + end},
    {"screen_keyword_uses_up_a_draw", "cls\nx\n",
     first_screen + first_screen + burst(18467) + refused + end},
};

// Each of the program's texts, word for word as the manual page promises it.
TEST(login_texts, are_the_promised_ones) {
  EXPECT_EQ(login_texts::prompt, promised_layout::prompt())
      << "the program's prompt differs from the promised one";
  EXPECT_EQ(login_texts::banner, promised_layout::banner())
      << "the program's banner differs from the promised one";
  EXPECT_EQ(login_texts::refusal, promised_layout::refusal())
      << "the program's refusal differs from the promised one";
  EXPECT_EQ(login_texts::farewell, promised_layout::farewell())
      << "the program's farewell differs from the promised one";
  EXPECT_EQ(login_texts::title, promised_layout::title())
      << "the program's title differs from the promised one";
  EXPECT_EQ(login_texts::credits, promised_layout::credits())
      << "the program's credits differ from the promised ones";
  EXPECT_EQ(login_texts::exit_keyword, promised::exit_keyword);
  EXPECT_EQ(login_texts::screen_keyword, promised::screen_keyword);
}

class login_sessions : public ::testing::TestWithParam<session> {};

TEST_P(login_sessions, give_their_transcript) {
  fake_console screen(GetParam().input);
  noise_source noise;
  EXPECT_EQ(run_login_screen(screen, noise), 0);
  EXPECT_EQ(in_promised_words(screen.transcript), GetParam().transcript);
  // Before the burst, the first screen or the farewell: nothing shown is
  // ever shown with the line still in memory.
  EXPECT_FALSE(screen.line_outlived_its_read);
}

INSTANTIATE_TEST_SUITE_P(cases, login_sessions, ::testing::ValuesIn(sessions),
                         [](const auto& info) { return std::string(info.param.name); });

// What each wait is handed as the screen to draw again: the program's own
// texts since the last clear, a keyword it understood where it was typed,
// and nothing of any other line.
struct screens_case {
  const char* name;
  std::string input;
  std::vector<std::string> screens;
};

void PrintTo(const screens_case& c, std::ostream* out) { *out << c.name; }

const std::string first_on_screen =
    "\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd 2001\n\n\nLogin: ";
const std::string refused_on_screen = "\n\nLogin incorrect.\n\nLogin: ";
const std::string farewell_below =
    "kwint\n\nExiting...\nTrevallion\n\n Made by the Trevallion developers\n"
    " https://trevallion.example/\n";

const screens_case screens_cases[] = {
    {"first_screen", "", {first_on_screen}},
    {"refused_screen", "secret\n", {first_on_screen, refused_on_screen}},
    {"first_screen_again", "secret\ncls\n", {first_on_screen, refused_on_screen, first_on_screen}},
    {"farewell_below_the_first_screen",
     "kwint\n",
     {first_on_screen, first_on_screen + farewell_below}},
    {"farewell_below_the_refused_screen",
     "secret\nkwint\n",
     {first_on_screen, refused_on_screen, refused_on_screen + farewell_below}},
};

class screens_handed : public ::testing::TestWithParam<screens_case> {};

TEST_P(screens_handed, to_each_wait) {
  fake_console screen(GetParam().input);
  noise_source noise;
  run_login_screen(screen, noise);
  std::vector<std::string> handed;
  for (const std::string& shown : screen.screens_handed) handed.push_back(in_promised_words(shown));
  EXPECT_EQ(handed, GetParam().screens);
}

INSTANTIATE_TEST_SUITE_P(cases, screens_handed, ::testing::ValuesIn(screens_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the two keywords are understood: words a visitor might try at a login
// prompt, or that a program like this might plausibly take, are failed
// logins like any other, and no screen handed to a wait ever shows them.
TEST(login_screen, every_other_word_is_refused) {
  const std::string words[] = {"help",   "?",     "exit",  "quit",  "logout", "root",
                               "kwint2", "clear", "reset", "login", "admin",  "guest"};
  const std::string one_refusal = first_screen + burst(41) + refused + end;
  for (const std::string& word : words) {
    fake_console screen(word + "\n");
    noise_source noise;
    run_login_screen(screen, noise);
    EXPECT_EQ(in_promised_words(screen.transcript), one_refusal) << word;
    // Read in the promised words too: the program's own prompt may hold a
    // word tried here ("login"); the promised one is checked not to.
    for (const std::string& handed : screen.screens_handed)
      EXPECT_EQ(in_promised_words(handed).find(word), std::string::npos)
          << word << " in " << handed;
  }
}

// Near misses of both keywords are failed logins like any other line.
TEST(login_screen, only_the_exact_keyword_is_understood) {
  const std::string near_misses[] = {"Kwint", "KWINT",  " kwint",   "kwint ",    "kwint\t",
                                     "kwin",  "kwintt", "kwint\0"s, "kwint\0x"s, "kwint\r\r",
                                     "Cls",   "CLS",    " cls",     "cls ",      "cls\0"s};
  const std::string one_refusal = first_screen + burst(41) + refused + end;
  for (const std::string& line : near_misses) {
    fake_console screen(line + "\n");
    noise_source noise;
    run_login_screen(screen, noise);
    EXPECT_EQ(in_promised_words(screen.transcript), one_refusal)
        << "line of " << line.size() << " bytes";
  }
}

TEST(login_screen, long_line_is_one_failed_login_and_keeps_139_bytes) {
  const std::string lines[] = {std::string(139, 'a'), std::string(140, 'a'),
                               "kwint" + std::string(300, ' ')};
  const std::string one_refusal = first_screen + burst(41) + refused + end;
  for (const std::string& line : lines) {
    fake_console screen(line + "\n");
    noise_source noise;
    run_login_screen(screen, noise);
    EXPECT_EQ(in_promised_words(screen.transcript), one_refusal);
    ASSERT_EQ(screen.lines_read.size(), 1u);
    EXPECT_EQ(screen.lines_read[0], line.substr(0, 139));
  }
}

// A keyword shifts the generator by one value, so the burst after it starts
// one byte further on in the same stream.
TEST(login_screen, screen_keyword_shifts_the_next_burst_by_one_draw) {
  fake_console plain("x\n");
  noise_source plain_noise;
  run_login_screen(plain, plain_noise);

  fake_console shifted("cls\nx\n");
  noise_source shifted_noise;
  run_login_screen(shifted, shifted_noise);

  ASSERT_EQ(plain.noise.size(), 41u);
  ASSERT_GE(shifted.noise.size(), 40u);
  EXPECT_TRUE(std::equal(plain.noise.begin() + 1, plain.noise.end(), shifted.noise.begin()));
}

TEST(login_screen, same_lines_give_the_same_noise) {
  const std::string input = "root\nadmin\ncls\nguest\n";
  fake_console first(input), second(input);
  noise_source first_noise, second_noise;
  run_login_screen(first, first_noise);
  run_login_screen(second, second_noise);
  EXPECT_GT(first.noise.size(), 0u);
  EXPECT_EQ(first.noise, second.noise);
}

// Keywords move the generator one value at a time, which brings a count of
// 0 within reach: an empty burst, and still a refusal.
TEST(login_screen, empty_burst_still_refuses) {
  generator values;
  int lines_before_zero = 0;
  while (values.next() != 0) ++lines_before_zero;
  std::string input;
  for (int i = 0; i < lines_before_zero; ++i) input += "cls\n";
  input += "x\n";

  fake_console screen(input);
  noise_source noise;
  run_login_screen(screen, noise);
  EXPECT_TRUE(
      in_promised_words(screen.transcript).ends_with(first_screen + burst(0) + refused + end));
}

// The console's word on the run is the status: input that fails where the
// next line or the pause's key should be makes it 1.
TEST(login_screen, returns_what_the_console_reports) {
  for (const char* input : {"", "x\n", "kwint\n"}) {
    noise_source noise;
    fake_console failing(input, 4096, EIO);
    EXPECT_EQ(run_login_screen(failing, noise), 1) << input;
    fake_console ending(input);
    EXPECT_EQ(run_login_screen(ending, noise), 0) << input;
  }
}

}  // namespace
}  // namespace trevallion
