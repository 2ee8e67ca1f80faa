#include "noise/generator.h"

#include <gtest/gtest.h>

#include <array>

namespace trevallion {
namespace {

TEST(generator, gives_the_runtime_sequence_for_seed_one) {
  constexpr std::array<int, 10> expected = {41,    18467, 6334,  26500, 19169,
                                            15724, 11478, 29358, 26962, 24464};
  generator gen;
  for (int value : expected) EXPECT_EQ(gen.next(), value);
}

TEST(generator, stays_within_its_range_and_reaches_both_ends) {
  generator gen;
  bool saw_zero = false;
  bool saw_max = false;
  for (int i = 0; i < 1'000'000; ++i) {
    int value = gen.next();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, generator::max_value);
    saw_zero |= value == 0;
    saw_max |= value == generator::max_value;
  }
  EXPECT_TRUE(saw_zero);
  EXPECT_TRUE(saw_max);
}

}  // namespace
}  // namespace trevallion
