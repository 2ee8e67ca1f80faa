#include "console/noise_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trevallion {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct paced_run {
  std::vector<std::size_t> slices;
  std::vector<nanoseconds> waits;  // each wait's end, from the start
};

// A clock that stands still but for the waits, each of which ends when it
// is due, or `held_up` later after slice `held_after`.
paced_run pace(std::size_t noise_bytes, std::size_t held_after = SIZE_MAX,
               nanoseconds held_up = {}) {
  std::vector<unsigned char> noise(noise_bytes, 'x');
  noise_clock::time_point start{}, now{};
  paced_run run;
  pace_clock clock{[&] { return now; },
                   [&](noise_clock::time_point due) {
                     run.waits.push_back(due - start);
                     now = std::max(now, due);
                     if (run.waits.size() == held_after + 1) now += held_up;
                   }};
  show_paced(
      noise, [&](std::span<const unsigned char> slice) { run.slices.push_back(slice.size()); },
      clock);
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
  // clang-format off
  const pace_case cases[] = {
      {0,    {}},
      {1,    {1}},
      {512,  {512}},
      {513,  {512, 1}},
      {1300, {512, 512, 276}},
  };
  // clang-format on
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

// Stopped for 10 s after the second slice: the third is due one slice's
// time after the program goes on, not at once with all the others.
TEST(show_paced, goes_on_at_its_pace_after_being_held_up) {
  const nanoseconds slice = time_to_show(noise_slice_size);
  paced_run run = pace(5 * noise_slice_size, 1, std::chrono::seconds(10));
  ASSERT_EQ(run.waits.size(), 5u);
  EXPECT_EQ(run.waits[0], slice);
  EXPECT_EQ(run.waits[1], 2 * slice);
  for (std::size_t i = 2; i < 5; ++i)
    EXPECT_EQ(run.waits[i], std::chrono::seconds(10) + (i + 1) * slice) << "slice " << i;
}

// A little lateness is made up: the slices after it keep their first times.
TEST(show_paced, makes_up_for_a_short_delay) {
  paced_run run = pace(4 * noise_slice_size, 0, noise_catch_up_limit);
  ASSERT_EQ(run.waits.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(run.waits[i], time_to_show((i + 1) * noise_slice_size)) << "slice " << i;
}

}  // namespace
}  // namespace trevallion
