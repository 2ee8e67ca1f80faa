#include "model/login_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace trevallion {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(login_model, holds_for_the_fuzz_seeds) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TREVALLION_FUZZ_SEEDS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> session{std::istreambuf_iterator<char>(file), {}};
    std::optional<std::string> fault = check_login_session(session);
    EXPECT_FALSE(fault) << entry.path().filename() << ": " << fault.value_or("");
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << TREVALLION_FUZZ_SEEDS;
}

// Sessions made of what people type at a login prompt and what trips a
// line reader: the keywords and their near misses, words a visitor might
// try, line ends split over reads, long lines, bytes of every kind.
std::string generated_input(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"kwint",
                                                  "cls",
                                                  "Kwint",
                                                  "CLS",
                                                  " kwint",
                                                  "kwint ",
                                                  "cls ",
                                                  "help",
                                                  "exit",
                                                  "root",
                                                  "\n",
                                                  "\n",
                                                  "\n",
                                                  "\r\n",
                                                  "\r",
                                                  "\r\r\n",
                                                  std::string(1, '\0'),
                                                  "\t",
                                                  "\x1b[A",
                                                  "\x7f",
                                                  std::string(139, 'p'),
                                                  std::string(140, 'q'),
                                                  std::string(300, 'r')};
  std::string input;
  int count = std::uniform_int_distribution(0, 12)(random);
  for (int i = 0; i < count; ++i) {
    if (std::uniform_int_distribution(0, 5)(random) == 0) {
      input += static_cast<char>(std::uniform_int_distribution(0, 255)(random));
    } else {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
  }
  return input;
}

TEST(login_model, holds_for_generated_sessions) {
  // The same sessions every run, so that a failure can be had again.
  std::mt19937 random(20261226);  // NOLINT(cert-msc51-cpp)
  for (int i = 0; i < 3000; ++i) {
    std::string session(1, static_cast<char>(std::uniform_int_distribution(0, 255)(random)));
    session += generated_input(random);
    std::optional<std::string> fault = check_login_session(bytes_of(session));
    ASSERT_FALSE(fault) << "session " << i << ": " << *fault;
  }
}

}  // namespace
}  // namespace trevallion
