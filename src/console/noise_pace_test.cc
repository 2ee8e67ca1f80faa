#include "console/noise_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace trevallion {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// How the line a fake burst is shown on behaves.
struct line_model {
  nanoseconds per_byte{};             // how long the line takes to carry each byte it is handed
  std::size_t held_slice = SIZE_MAX;  // the slice whose showing takes `held_for` more
  nanoseconds held_for{};
  bool held_by_a_stop = false;     // that time the program was stopped, not the line slow
  nanoseconds queue_full_until{};  // till then the line has more than it may hold
};

struct paced_run {
  std::vector<std::size_t> offsets;  // where each slice shown starts in the noise
  std::vector<std::size_t> slices;
  std::vector<nanoseconds> shown_at;  // when each slice was handed over, from the start
  std::vector<nanoseconds> waits;     // each wait's end, from the start
  nanoseconds ended{};
};

// A clock that stands still but for the waits, each of which ends when it
// is due, or `held_up` later after wait `held_after`, and for the time the
// line takes a slice.
paced_run pace(std::size_t noise_bytes, std::size_t held_after = SIZE_MAX, nanoseconds held_up = {},
               const line_model& model = {}) {
  std::vector<unsigned char> noise(noise_bytes, 'x');
  noise_clock::time_point start{}, now{};
  paced_run run;
  bool stopped = false;
  pace_clock clock{[&] { return now; },
                   [&](noise_clock::time_point due) {
                     run.waits.push_back(due - start);
                     now = std::max(now, due);
                     if (run.waits.size() == held_after + 1) now += held_up;
                   }};
  noise_line line{
      .show =
          [&](std::span<const unsigned char> slice) {
            run.offsets.push_back(static_cast<std::size_t>(slice.data() - noise.data()));
            run.slices.push_back(slice.size());
            run.shown_at.push_back(now - start);
            now += model.per_byte * static_cast<long long>(slice.size());
            if (run.slices.size() == model.held_slice + 1) {
              now += model.held_for;
              stopped = model.held_by_a_stop;
            }
          },
      .queued =
          [&] {
            return now - start < model.queue_full_until ? noise_line_queue_limit + 1
                                                        : noise_line_queue_limit;
          },
      .was_stopped = [&] { return std::exchange(stopped, false); },
  };
  show_paced(noise, line, clock);
  run.ended = now - start;
  return run;
}

// How many bytes of noise were left out before each slice shown.
std::vector<std::size_t> left_out_before_each(const paced_run& run) {
  std::vector<std::size_t> gaps;
  std::size_t next = 0;
  for (std::size_t i = 0; i < run.slices.size(); ++i) {
    gaps.push_back(run.offsets[i] - next);
    next = run.offsets[i] + run.slices[i];
  }
  return gaps;
}

std::size_t total(const std::vector<std::size_t>& sizes) {
  std::size_t sum = 0;
  for (std::size_t size : sizes) sum += size;
  return sum;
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
      {0,   {}},
      {1,   {1}},
      {128, {128}},
      {129, {128, 1}},
      {300, {128, 128, 44}},
  };
  // clang-format on
  for (const pace_case& c : cases) {
    paced_run run = pace(c.bytes);
    EXPECT_EQ(run.slices, c.slices) << c.bytes;
    ASSERT_EQ(run.waits.size(), c.slices.size()) << c.bytes;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < run.slices.size(); ++i) {
      EXPECT_EQ(run.offsets[i], shown) << c.bytes << " slice " << i;
      shown += run.slices[i];
      EXPECT_EQ(run.waits[i], time_to_show(shown)) << c.bytes << " slice " << i;
    }
  }
}

// Stopped for 10 s after the second slice: the third is due one slice's
// time after the program goes on, not at once with all the others.
TEST(show_paced, goes_on_at_its_pace_after_being_held_up) {
  const nanoseconds slice = time_to_show(noise_slice_size);
  paced_run run = pace(5 * noise_slice_size, 1, seconds(10));
  ASSERT_EQ(run.waits.size(), 5u);
  EXPECT_EQ(run.waits[0], slice);
  EXPECT_EQ(run.waits[1], 2 * slice);
  for (std::size_t i = 2; i < 5; ++i)
    EXPECT_EQ(run.waits[i], seconds(10) + (i + 1) * slice) << "slice " << i;
}

// A little lateness is made up: the slices after it keep their first times.
TEST(show_paced, makes_up_for_a_short_delay) {
  paced_run run = pace(4 * noise_slice_size, 0, noise_catch_up_limit);
  ASSERT_EQ(run.waits.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(run.waits[i], time_to_show((i + 1) * noise_slice_size)) << "slice " << i;
}

// Stopped for 10 s while the line took the third slice: that is no slow
// line, and the rest goes on at its pace, every byte of it.
TEST(show_paced, goes_on_at_its_pace_after_a_stop_while_showing) {
  const nanoseconds slice = time_to_show(noise_slice_size);
  paced_run run = pace(5 * noise_slice_size, SIZE_MAX, {},
                       {.held_slice = 2, .held_for = seconds(10), .held_by_a_stop = true});
  ASSERT_EQ(run.slices, std::vector<std::size_t>(5, noise_slice_size));
  // The line took the third slice when the program went on, at 10 s and two
  // slices: the next goes out at once, and the rest at the pace.
  for (std::size_t i = 3; i < 5; ++i)
    EXPECT_EQ(run.shown_at[i], seconds(10) + (i - 1) * slice) << "slice " << i;
  EXPECT_EQ(run.ended, seconds(10) + 4 * slice);
}

// A line that takes one slice late, once: the rest goes on at its pace from
// there, every byte of it, if the line held the burst up by
// `noise_behind_limit` at most; beyond that, what fell due meanwhile is left
// out, at once, and the burst ends in its time.
TEST(show_paced, leaves_out_only_what_a_line_held_up_too_long) {
  struct late_case {
    nanoseconds held_for;
    std::size_t left_out;
  };
  const std::size_t bytes = 32768;
  const nanoseconds slice = time_to_show(noise_slice_size);
  // The third slice is taken `held_for` after it was handed over, a slice's
  // time of which it had: it held the burst up by the rest.
  // clang-format off
  const late_case cases[] = {
      {milliseconds(100), 0},
      {noise_behind_limit + slice, 0},
      {noise_behind_limit + slice + nanoseconds(1), 8192},  // 250 ms at 32,768 a second
      {milliseconds(700), 22809},                           // 696.09375 ms: 22,809.6
  };
  // clang-format on
  for (const late_case& c : cases) {
    paced_run run = pace(bytes, SIZE_MAX, {}, {.held_slice = 2, .held_for = c.held_for});
    std::vector<std::size_t> gaps = left_out_before_each(run);
    ASSERT_GT(gaps.size(), 4u);
    EXPECT_EQ(total(run.slices), bytes - c.left_out) << c.held_for.count();
    EXPECT_EQ(gaps[3], c.left_out) << c.held_for.count();
    EXPECT_EQ(total(gaps), c.left_out) << "left out elsewhere too: " << c.held_for.count();
    EXPECT_EQ(run.shown_at[3], 2 * slice + c.held_for) << c.held_for.count();
    // A slice apart, to within the time of the byte that left out a part of.
    for (std::size_t i = 4; i < run.slices.size(); ++i)
      ASSERT_LE(abs(run.shown_at[i] - run.shown_at[i - 1] - slice), time_to_show(1))
          << c.held_for.count() << " " << i;
    nanoseconds held_up = c.left_out == 0 ? c.held_for - slice : nanoseconds(0);
    EXPECT_EQ(run.ended, time_to_show(bytes) + held_up) << c.held_for.count();
  }
}

// A line slower than the pace all along (9600 baud carries 960 bytes a
// second; the others less than the pace, or as much as it): the burst shows
// what the line can carry, never more than `noise_behind_limit` and a slice
// behind, and ends in about its due time.
TEST(show_paced, on_a_slow_line_ends_in_about_its_due_time) {
  // clang-format off
  const long bytes_per_second[] = {
      960,
      3000,
      20000,
      noise_bytes_per_second,
  };
  // clang-format on
  const std::size_t bytes = 31322;
  for (long rate : bytes_per_second) {
    const nanoseconds per_byte(1'000'000'000 / rate);
    paced_run run = pace(bytes, SIZE_MAX, {}, {.per_byte = per_byte});
    const nanoseconds slice_on_the_line = per_byte * static_cast<long long>(noise_slice_size);
    EXPECT_LE(run.ended, time_to_show(bytes) + noise_behind_limit + slice_on_the_line) << rate;
    EXPECT_GE(run.ended, time_to_show(bytes)) << rate;
    // No slice went out before it was due, nor later than the limit allows.
    std::vector<std::size_t> gaps = left_out_before_each(run);
    for (std::size_t i = 0; i < run.slices.size(); ++i) {
      nanoseconds due = time_to_show(run.offsets[i]);
      EXPECT_GE(run.shown_at[i], due) << rate << " slice " << i;
      EXPECT_LE(run.shown_at[i], due + noise_behind_limit) << rate << " slice " << i;
    }
    // The line was kept busy: it carried all but what the limit and a slice cost.
    std::size_t carried = total(run.slices);
    EXPECT_GE(static_cast<double>(carried),
              static_cast<double>(rate) * std::chrono::duration<double>(run.ended).count() -
                  static_cast<double>(2 * noise_slice_size))
        << rate;
    if (rate == noise_bytes_per_second) {
      EXPECT_EQ(carried, bytes);
    } else {
      EXPECT_LT(carried, bytes) << rate;
    }
  }
}

// A serial port still has more to carry than it may hold: no slice goes to
// it meanwhile, and once that has held the burst up too long, what fell due
// is left out. At the limit, it takes the next slice as usual.
TEST(show_paced, hands_a_full_line_nothing_more) {
  struct queue_case {
    nanoseconds full_for;
    bool leaves_out;
  };
  // clang-format off
  const queue_case cases[] = {
      {{}, false},
      {milliseconds(200), false},
      {milliseconds(600), true},
  };
  // clang-format on
  const std::size_t bytes = 32768;
  for (const queue_case& c : cases) {
    paced_run run = pace(bytes, SIZE_MAX, {}, {.queue_full_until = c.full_for});
    ASSERT_FALSE(run.shown_at.empty());
    // The line is asked again a slice's time later each time.
    EXPECT_GE(run.shown_at.front(), c.full_for) << c.full_for.count();
    EXPECT_LT(run.shown_at.front(), c.full_for + time_to_show(noise_slice_size))
        << c.full_for.count();
    EXPECT_EQ(total(run.slices) < bytes, c.leaves_out) << c.full_for.count();
    if (c.leaves_out) {
      EXPECT_GE(run.ended, time_to_show(bytes)) << c.full_for.count();
      EXPECT_LE(run.ended, time_to_show(bytes) + noise_behind_limit) << c.full_for.count();
    } else {
      EXPECT_EQ(run.ended, time_to_show(bytes) + run.shown_at.front()) << c.full_for.count();
    }
  }
}

}  // namespace
}  // namespace trevallion
