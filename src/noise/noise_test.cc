#include "noise/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fake/fake_console.h"
#include "promised_pace.h"

namespace trevallion {
namespace {

// The runtime's sequence stepped one value at a time, as plainly as it can
// be written, and the noise formulas applied to it: what the fast paths
// must agree with.
struct plain_sequence {
  std::uint32_t state = 1;
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
  unsigned char next_byte() { return static_cast<unsigned char>(next() % 254 + 1); }
};

// The generator's first values are 41, 18467, 6334, 26500: a count of 41,
// then bytes of (r mod 254) + 1.
TEST(noise_source, draws_the_count_then_one_value_per_byte) {
  noise_source noise;
  fake_console screen("");
  noise.draw_noise_count();
  noise.write_noise_burst(screen);
  ASSERT_EQ(screen.noise.size(), 41u);
  EXPECT_EQ(screen.noise[0], 180);  // 18467 mod 254 is 179
  EXPECT_EQ(screen.noise[1], 239);  // 6334 mod 254 is 238
  EXPECT_EQ(screen.noise[2], 85);   // 26500 mod 254 is 84
  EXPECT_EQ(screen.transcript, "<noise 41>");
}

// Lengths around the widths in which bytes may be drawn side by side, and
// one of every length up to a few such widths, one after another, so that
// a state left wrong by one length shows in the next.
TEST(draw_noise_bytes, gives_the_plain_sequence_for_every_length) {
  std::vector<std::size_t> lengths = {0,  1,  7,   8,   15,  16,  17,  31,  32,   33,   63,
                                      64, 65, 127, 128, 129, 255, 256, 257, 1000, 32767};
  for (std::size_t length = 0; length < 200; ++length) lengths.push_back(length);
  generator values;
  plain_sequence plain;
  for (std::size_t length : lengths) {
    std::vector<unsigned char> bytes(length, 0);
    draw_noise_bytes(values, bytes);
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_EQ(bytes[i], plain.next_byte()) << "byte " << i << " of " << length;
    ASSERT_EQ(values.next(), plain.next()) << "the value after " << length << " bytes";
  }
}

TEST(noise_source, bursts_and_counts_follow_the_plain_sequence) {
  noise_source noise;
  fake_console screen("");
  plain_sequence plain;
  for (int burst = 0; burst < 40; ++burst) {
    screen.noise.clear();
    noise.draw_noise_count();
    noise.write_noise_burst(screen);
    std::vector<unsigned char> expected(static_cast<std::size_t>(plain.next() % 50000));
    for (unsigned char& byte : expected) byte = plain.next_byte();
    ASSERT_EQ(screen.noise.size(), expected.size()) << "the length of burst " << burst;
    ASSERT_EQ(screen.noise, expected) << "the bytes of burst " << burst;
  }
}

TEST(draw_noise_bytes, bytes_run_from_1_to_254_and_never_0_or_255) {
  generator values;
  std::vector<unsigned char> bytes(2'000'000);
  draw_noise_bytes(values, bytes);
  std::vector<int> seen(256, 0);
  for (unsigned char byte : bytes) ++seen[byte];
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[255], 0);
  for (int byte = 1; byte <= 254; ++byte) EXPECT_GT(seen[byte], 0) << "byte " << byte;
}

// A burst is as long as the value its count drew (see above); those values
// reach the longest burst promised and no further.
TEST(noise_source, bursts_are_at_most_the_promised_longest) {
  generator values;
  int longest = 0;
  for (int i = 0; i < 200'000; ++i) longest = std::max(longest, values.next());
  EXPECT_EQ(static_cast<std::size_t>(longest), promised::longest_burst_bytes);
}

}  // namespace
}  // namespace trevallion
