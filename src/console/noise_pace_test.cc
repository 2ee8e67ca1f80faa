#include "console/noise_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevallion {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct paced_run {
  std::vector<std::size_t> slices;
  std::vector<nanoseconds> waits;  // each wait's end, from the start
};

paced_run pace(std::size_t noise_bytes) {
  std::vector<unsigned char> noise(noise_bytes, 'x');
  noise_clock::time_point start{};
  paced_run run;
  show_paced(
      noise, start, [&](std::span<const unsigned char> slice) { run.slices.push_back(slice.size()); },
      [&](noise_clock::time_point due) { run.waits.push_back(due - start); });
  return run;
}

TEST(time_to_show, keeps_32768_bytes_a_second) {
  EXPECT_EQ(time_to_show(0), nanoseconds(0));
  EXPECT_EQ(time_to_show(32768), milliseconds(1000));
  EXPECT_EQ(time_to_show(49999), nanoseconds(1'525'848'388));
}

TEST(show_paced, shows_every_byte_once_in_slices_each_waited_for) {
  struct pace_case {
    std::size_t bytes;
    std::vector<std::size_t> slices;
  };
  const pace_case cases[] = {
      {0, {}},
      {1, {1}},
      {512, {512}},
      {513, {512, 1}},
      {1300, {512, 512, 276}},
  };
  for (const pace_case& c : cases) {
    paced_run run = pace(c.bytes);
    EXPECT_EQ(run.slices, c.slices) << c.bytes;
    ASSERT_EQ(run.waits.size(), c.slices.size()) << c.bytes;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < run.slices.size(); ++i) {
      shown += run.slices[i];
      EXPECT_EQ(run.waits[i], time_to_show(shown)) << c.bytes << " slice " << i;
    }
  }
}

}  // namespace
}  // namespace trevallion
