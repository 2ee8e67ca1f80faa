#include "fake/fake_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace trevallion {
namespace {

enum class next_step { write_text, write_noise, clear_screen, pause, read_line, finish };

struct caller_case {
  const char* name;
  std::string input;
  // How many bytes at the end of the line read the caller leaves as they
  // were; the rest it sets to zero.
  std::size_t left_unwiped;
  next_step next;
  bool caught;
};

// A caller that reads one line into its own buffer, wipes all but the end
// of it, and goes on to ask one more thing of the console.
bool caught_keeping_a_line(const caller_case& c) {
  fake_console con(c.input);
  std::array<char, 32> line{};
  std::optional<std::size_t> kept = con.read_line(line, "Login: ");
  if (!kept) {
    ADD_FAILURE() << c.name << ": no line read";
    return false;
  }
  std::size_t unwiped = std::min(c.left_unwiped, *kept);
  std::memset(line.data(), 0, *kept - unwiped);
  const unsigned char noise[] = {1, 2, 3};
  switch (c.next) {
    case next_step::write_text:
      con.write_text("Login: ");
      break;
    case next_step::write_noise:
      con.write_noise(noise);
      break;
    case next_step::clear_screen:
      con.clear_screen();
      break;
    case next_step::pause:
      con.pause("Login: kwint\n");
      break;
    case next_step::read_line: {
      std::array<char, 32> next{};
      static_cast<void>(con.read_line(next, "Login: "));
      break;
    }
    case next_step::finish:
      static_cast<void>(con.finish());
      break;
  }
  return con.line_outlived_its_read;
}

TEST(fake_console, catches_a_caller_that_keeps_a_line_past_its_read) {
  constexpr std::size_t all = SIZE_MAX;
  // clang-format off
  const caller_case cases[] = {
      {"wiped_then_text",          "hunter2\nq", 0,   next_step::write_text,   false},
      {"wiped_then_finish",        "hunter2\nq", 0,   next_step::finish,       false},
      {"kept_then_text",           "hunter2\nq", all, next_step::write_text,   true},
      {"kept_then_noise",          "hunter2\nq", all, next_step::write_noise,  true},
      {"kept_then_clear",          "hunter2\nq", all, next_step::clear_screen, true},
      {"kept_then_pause",          "hunter2\nq", all, next_step::pause,        true},
      {"kept_then_the_next_read",  "hunter2\nq", all, next_step::read_line,    true},
      {"kept_then_finish",         "hunter2\nq", all, next_step::finish,       true},
      {"last_byte_kept",           "hunter2\nq", 1,   next_step::write_text,   true},
      {"empty_line_has_nothing",   "\nq",        all, next_step::write_text,   false},
  };
  // clang-format on
  for (const caller_case& c : cases) EXPECT_EQ(caught_keeping_a_line(c), c.caught) << c.name;
}

}  // namespace
}  // namespace trevallion
