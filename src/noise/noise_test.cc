#include "noise/noise.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/fake/fake_console.h"

namespace trevallion {
namespace {

// The generator's first values are 41, 18467, 6334, 26500: a count of 41,
// then bytes of (r mod 254) + 1.
TEST(noise_source, draws_the_count_then_one_value_per_byte) {
  noise_source noise;
  fake_console screen("");
  noise.draw_noise_count();
  EXPECT_EQ(noise.noise_count(), 41);
  noise.write_noise_burst(screen);
  ASSERT_EQ(screen.noise.size(), 41u);
  EXPECT_EQ(screen.noise[0], 180);  // 18467 mod 254 is 179
  EXPECT_EQ(screen.noise[1], 239);  // 6334 mod 254 is 238
  EXPECT_EQ(screen.noise[2], 85);   // 26500 mod 254 is 84
  EXPECT_EQ(screen.transcript, "<noise 41>");
}

TEST(noise_source, bytes_run_from_1_to_254_and_never_0_or_255) {
  noise_source noise;
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 2'000'000; ++i) ++seen[noise.next_noise_byte()];
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[255], 0);
  for (int byte = 1; byte <= 254; ++byte) EXPECT_GT(seen[byte], 0) << "byte " << byte;
}

TEST(noise_source, two_sources_give_the_same_noise) {
  auto run = [] {
    noise_source noise;
    fake_console screen("");
    for (int burst = 0; burst < 5; ++burst) {
      noise.draw_noise_count();
      noise.write_noise_burst(screen);
    }
    return screen.noise;
  };
  std::vector<unsigned char> first = run();
  EXPECT_GT(first.size(), 10'000u);
  EXPECT_EQ(first, run());
}

}  // namespace
}  // namespace trevallion
