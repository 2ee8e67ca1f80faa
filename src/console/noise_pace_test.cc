#include "console/noise_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "promised_pace.h"

namespace trevallion {
namespace {

using promised::in_bytes;
using promised::in_bytes_per_second;
using promised::in_ms;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The promised figures, in the units the fake clock counts in.
const nanoseconds slice_time = promised::slice_time;
constexpr std::size_t slice_bytes = promised::slice_bytes;
nanoseconds due(std::size_t bytes) { return promised::time_to_show(bytes); }

// How many bytes fall due at the pace in `time`.
std::size_t bytes_in(nanoseconds time) {
  return static_cast<std::size_t>(time.count() * promised::noise_bytes_per_second / 1'000'000'000);
}

// How the line a fake burst is shown on behaves. With a speed, it sends
// what it is handed in order, at that many bytes a second; what it has not
// sent yet is its queue. A write of a slice returns once the system holds
// all of it, `buffer_bytes` at most (a serial port's output buffer), and
// the line tells how much it still has to send; with no buffer, a write
// returns only once the line has sent the slice, and the line tells
// nothing (a terminal whose reader holds it up).
struct line_model {
  long bytes_per_second = 0;  // 0: whatever it is handed is sent at once
  std::size_t buffer_bytes = 0;
  std::size_t queued_at_start = 0;    // still to be sent when the burst starts
  std::size_t held_slice = SIZE_MAX;  // the slice whose showing takes `held_for` more
  nanoseconds held_for{};
  bool held_by_a_stop = false;       // that time the program was stopped, not the line slow
  bool wait_held_by_a_stop = false;  // a wait held up (see `pace`) was a stop
};

struct paced_run {
  std::vector<std::size_t> offsets;  // where each slice shown starts in the noise
  std::vector<std::size_t> slices;
  std::vector<nanoseconds> shown_at;   // when each slice was handed over, from the start
  std::vector<std::size_t> queued_at;  // what the line still had to send then
  std::vector<nanoseconds> waits;      // each wait's end, from the start
  nanoseconds ended{};
  nanoseconds line_done{};  // when the line had sent all of the burst: the next screen shows then
  nanoseconds line_idle{};  // how long, between the first slice and the end, it had nothing to send
};

// A clock that stands still but for the waits, each of which ends when it
// is due, or `held_up` later after wait `held_after`, and for the time the
// line takes a slice.
paced_run pace(std::size_t noise_bytes, std::size_t held_after = SIZE_MAX, nanoseconds held_up = {},
               const line_model& model = {}) {
  std::vector<unsigned char> noise(noise_bytes, 'x');
  noise_clock::time_point start{}, now{};
  paced_run run;
  bool stopped = false;  // a stop not yet asked about, as a pending SIGCONT
  const nanoseconds per_byte = model.bytes_per_second == 0
                                   ? nanoseconds(0)
                                   : nanoseconds(1'000'000'000 / model.bytes_per_second);
  // When the line will have sent all it was handed.
  noise_clock::time_point sent_all =
      start + per_byte * static_cast<nanoseconds::rep>(model.queued_at_start);
  auto still_to_send = [&] {
    if (per_byte == nanoseconds(0) || sent_all <= now) return std::size_t{0};
    return static_cast<std::size_t>((sent_all - now + per_byte - nanoseconds(1)) / per_byte);
  };
  pace_clock clock{[&] { return now; },
                   [&](noise_clock::time_point due) {
                     run.waits.push_back(due - start);
                     now = std::max(now, due);
                     if (run.waits.size() == held_after + 1) {
                       now += held_up;
                       stopped = stopped || model.wait_held_by_a_stop;
                     }
                   }};
  noise_line line{
      .show =
          [&](std::span<const unsigned char> slice) {
            run.offsets.push_back(static_cast<std::size_t>(slice.data() - noise.data()));
            run.slices.push_back(slice.size());
            run.shown_at.push_back(now - start);
            run.queued_at.push_back(still_to_send());
            if (run.slices.size() > 1 && sent_all < now) run.line_idle += now - sent_all;
            sent_all =
                std::max(now, sent_all) + per_byte * static_cast<nanoseconds::rep>(slice.size());
            if (model.buffer_bytes == 0)
              now = std::max(now, sent_all);
            else
              now = std::max(
                  now, sent_all - per_byte * static_cast<nanoseconds::rep>(model.buffer_bytes));
            if (run.slices.size() == model.held_slice + 1) {
              now += model.held_for;
              stopped = stopped || model.held_by_a_stop;
            }
          },
      .queued = [&] { return model.buffer_bytes == 0 ? std::size_t{0} : still_to_send(); },
      .was_stopped = [&] { return std::exchange(stopped, false); },
  };
  show_paced(noise, line, clock);
  run.ended = now - start;
  run.line_done = std::max(now, sent_all) - start;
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

TEST(time_to_show, keeps_the_promised_pace) {
  EXPECT_EQ(in_ms(time_to_show(0)), in_ms(nanoseconds(0)));
  EXPECT_EQ(in_ms(time_to_show(promised::noise_bytes_per_second)), in_ms(seconds(1)));
  EXPECT_EQ(in_ms(time_to_show(slice_bytes)), in_ms(slice_time));
  EXPECT_EQ(in_ms(time_to_show(promised::longest_burst_bytes)),
            in_ms(due(promised::longest_burst_bytes)));
}

TEST(show_paced, shows_every_byte_once_in_slices_each_waited_for) {
  struct pace_case {
    std::size_t bytes;
    std::vector<std::size_t> slices;
  };
  // clang-format off
  const pace_case cases[] = {
      {0,                   {}},
      {1,                   {1}},
      {slice_bytes,         {slice_bytes}},
      {slice_bytes + 1,     {slice_bytes, 1}},
      {2 * slice_bytes + 3, {slice_bytes, slice_bytes, 3}},
  };
  // clang-format on
  for (const pace_case& c : cases) {
    paced_run run = pace(c.bytes);
    EXPECT_EQ(run.slices, c.slices) << c.bytes << " bytes";
    ASSERT_EQ(run.waits.size(), c.slices.size()) << c.bytes << " bytes";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < run.slices.size(); ++i) {
      EXPECT_EQ(run.offsets[i], shown) << c.bytes << " bytes, slice " << i;
      shown += run.slices[i];
      EXPECT_EQ(in_ms(run.waits[i]), in_ms(due(shown))) << c.bytes << " bytes, slice " << i;
    }
  }
}

// Stopped for 10 s after the second slice: the third is due one slice's
// time after the program goes on, not at once with all the others.
TEST(show_paced, goes_on_at_its_pace_after_being_held_up) {
  paced_run run = pace(5 * slice_bytes, 1, seconds(10));
  ASSERT_EQ(run.waits.size(), 5u);
  EXPECT_EQ(in_ms(run.waits[0]), in_ms(slice_time));
  EXPECT_EQ(in_ms(run.waits[1]), in_ms(2 * slice_time));
  for (std::size_t i = 2; i < 5; ++i)
    EXPECT_EQ(in_ms(run.waits[i]), in_ms(seconds(10) + (i + 1) * slice_time)) << "slice " << i;
}

// A little lateness is made up: the slices after it keep their first times.
TEST(show_paced, makes_up_for_a_short_delay) {
  paced_run run = pace(4 * slice_bytes, 0, noise_catch_up_limit);
  ASSERT_EQ(run.waits.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(in_ms(run.waits[i]), in_ms(due((i + 1) * slice_bytes))) << "slice " << i;
}

// Stopped for 10 s while the line took the third slice: that is no slow
// line, and the rest goes on at its pace, every byte of it.
TEST(show_paced, goes_on_at_its_pace_after_a_stop_while_showing) {
  paced_run run = pace(5 * slice_bytes, SIZE_MAX, {},
                       {.held_slice = 2, .held_for = seconds(10), .held_by_a_stop = true});
  ASSERT_EQ(run.slices, std::vector<std::size_t>(5, slice_bytes));
  // The line took the third slice when the program went on, at 10 s and two
  // slices: the next goes out at once, and the rest at the pace.
  for (std::size_t i = 3; i < 5; ++i)
    EXPECT_EQ(in_ms(run.shown_at[i]), in_ms(seconds(10) + (i - 1) * slice_time)) << "slice " << i;
  EXPECT_EQ(in_ms(run.ended), in_ms(seconds(10) + 4 * slice_time));
}

// A line that takes one slice late, once: the rest goes on at its pace from
// there, every byte of it, if the line held the burst up by the promised
// limit at most; beyond that, what fell due meanwhile is left out, at once,
// and the burst ends in its time.
TEST(show_paced, leaves_out_only_what_a_line_held_up_too_long) {
  struct late_case {
    nanoseconds held_for;
    bool leaves_out;
  };
  const std::size_t bytes = promised::noise_bytes_per_second;
  // The third slice is taken `held_for` after it was handed over, a slice's
  // time of which it had: it held the burst up by the rest.
  // clang-format off
  const late_case cases[] = {
      {milliseconds(100),                                   false},
      {promised::behind_limit + slice_time,                 false},
      {promised::behind_limit + slice_time + nanoseconds(1), true},
      {milliseconds(700),                                   true},
  };
  // clang-format on
  for (const late_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held for " << in_ms(c.held_for));
    paced_run run = pace(bytes, SIZE_MAX, {}, {.held_slice = 2, .held_for = c.held_for});
    const nanoseconds held_up = c.held_for - slice_time;
    const std::size_t left_out = c.leaves_out ? bytes_in(held_up) : 0;
    std::vector<std::size_t> gaps = left_out_before_each(run);
    ASSERT_GT(gaps.size(), 4u);
    EXPECT_EQ(in_bytes(total(run.slices)), in_bytes(bytes - left_out));
    EXPECT_EQ(in_bytes(gaps[3]), in_bytes(left_out));
    EXPECT_EQ(in_bytes(total(gaps)), in_bytes(left_out)) << "left out elsewhere too";
    EXPECT_EQ(in_ms(run.shown_at[3]), in_ms(2 * slice_time + c.held_for));
    // A slice apart, to within the time of the byte that left out a part of.
    for (std::size_t i = 4; i < run.slices.size(); ++i)
      ASSERT_LE(in_ms(abs(run.shown_at[i] - run.shown_at[i - 1] - slice_time)), in_ms(due(1)))
          << "slice " << i;
    EXPECT_EQ(in_ms(run.ended), in_ms(due(bytes) + (c.leaves_out ? nanoseconds(0) : held_up)));
  }
}

// A stop noticed while the burst waited is told apart from the line, and
// only that once: a line that holds the burst up later still costs it what
// fell due meanwhile.
TEST(show_paced, takes_a_line_held_up_after_a_stop_for_slow) {
  const std::size_t bytes = promised::noise_bytes_per_second;
  const nanoseconds held_for = milliseconds(700);
  paced_run run = pace(bytes, 1, seconds(10),
                       {.held_slice = 5, .held_for = held_for, .wait_held_by_a_stop = true});
  EXPECT_EQ(in_bytes(total(run.slices)), in_bytes(bytes - bytes_in(held_for - slice_time)));
  EXPECT_EQ(in_ms(run.ended), in_ms(seconds(10) + due(bytes)));
}

// A line slower than the pace all along, each write returning once the line
// has sent the slice (9600 baud carries 960 bytes a second; the others less
// than the pace, or as much as it): the burst shows what the line can carry,
// never more than the promised limit and a slice behind, and ends in about
// its due time.
TEST(show_paced, on_a_slow_line_ends_in_about_its_due_time) {
  // clang-format off
  const long bytes_per_second[] = {
      960,
      3000,
      20000,
      promised::noise_bytes_per_second,
  };
  // clang-format on
  const std::size_t bytes = 31322;
  for (long rate : bytes_per_second) {
    SCOPED_TRACE(::testing::Message() << "a line of " << in_bytes_per_second(rate));
    paced_run run = pace(bytes, SIZE_MAX, {}, {.bytes_per_second = rate});
    const nanoseconds slice_on_the_line(static_cast<nanoseconds::rep>(slice_bytes) * 1'000'000'000 /
                                        rate);
    EXPECT_LE(in_ms(run.ended), in_ms(due(bytes) + promised::behind_limit + slice_on_the_line));
    EXPECT_GE(in_ms(run.ended), in_ms(due(bytes)));
    // No slice went out before it was due, nor later than the limit allows.
    for (std::size_t i = 0; i < run.slices.size(); ++i) {
      EXPECT_GE(in_ms(run.shown_at[i]), in_ms(due(run.offsets[i]))) << "slice " << i;
      EXPECT_LE(in_ms(run.shown_at[i]), in_ms(due(run.offsets[i]) + promised::behind_limit))
          << "slice " << i;
    }
    // The line was kept busy: it carried all but what the limit and a slice cost.
    std::size_t carried = total(run.slices);
    EXPECT_GE(static_cast<double>(carried),
              static_cast<double>(rate) * std::chrono::duration<double>(run.ended).count() -
                  static_cast<double>(2 * slice_bytes));
    if (rate == promised::noise_bytes_per_second) {
      EXPECT_EQ(in_bytes(carried), in_bytes(bytes));
    } else {
      EXPECT_LT(in_bytes(carried), in_bytes(bytes));
    }
  }
}

// A serial port takes what it is written into its output buffer at once and
// sends it at the line's speed. Handed a slice only while it has at most the
// promised limit still to send, the line is never without something to send
// until the burst's end, and the screen that follows the burst shows as soon
// as the line has sent the last slice, at most the limit and a slice after
// what it held: at 9600 baud, 960 bytes a second, well within a second of
// the burst's due time. A line handed slices while it still holds kilobytes
// would show the prompt seconds late.
TEST(show_paced, on_a_serial_port_ends_in_about_its_due_time_with_its_queue_sent) {
  // clang-format off
  const long bytes_per_second[] = {
      960,    // 9600 baud
      11520,  // 115,200 baud
  };
  // clang-format on
  const std::size_t bytes = 31322;
  for (long rate : bytes_per_second) {
    SCOPED_TRACE(::testing::Message() << "a line of " << in_bytes_per_second(rate));
    paced_run run = pace(bytes, SIZE_MAX, {}, {.bytes_per_second = rate, .buffer_bytes = 4096});
    const nanoseconds last_on_the_line(
        static_cast<nanoseconds::rep>(promised::line_queue_limit_bytes + slice_bytes) *
        1'000'000'000 / rate);
    EXPECT_LE(in_ms(run.line_done),
              in_ms(due(bytes) + promised::behind_limit + last_on_the_line + slice_time));
    EXPECT_GE(in_ms(run.ended), in_ms(due(bytes)));
    EXPECT_LE(in_ms(run.line_idle), in_ms(slice_time)) << "the line was left with nothing to send";
    for (std::size_t i = 0; i < run.queued_at.size(); ++i)
      ASSERT_LE(in_bytes(run.queued_at[i]), in_bytes(promised::line_queue_limit_bytes))
          << "slice " << i;
  }
}

// A line that still has a screen to send when the burst starts, twice as
// fast as the pace: no slice goes to it while it holds more than the
// promised limit, and once that has held the burst up too long, what fell
// due is left out. At the limit, it takes the first slice at once.
TEST(show_paced, hands_a_full_line_nothing_more) {
  const long rate = 2 * promised::noise_bytes_per_second;
  const nanoseconds per_byte(1'000'000'000 / rate);
  struct queue_case {
    nanoseconds to_send;  // how long the line takes to send what it holds beyond the limit
    bool leaves_out;
  };
  // clang-format off
  const queue_case cases[] = {
      {{},                false},
      {milliseconds(200), false},
      {milliseconds(600), true},
  };
  // clang-format on
  const std::size_t bytes = promised::noise_bytes_per_second;
  for (const queue_case& c : cases) {
    const std::size_t queued =
        promised::line_queue_limit_bytes + static_cast<std::size_t>(c.to_send / per_byte);
    SCOPED_TRACE(::testing::Message() << "holding " << in_bytes(queued));
    paced_run run =
        pace(bytes, SIZE_MAX, {},
             {.bytes_per_second = rate, .buffer_bytes = 1 << 20, .queued_at_start = queued});
    ASSERT_FALSE(run.shown_at.empty());
    // The line is asked again a slice's time later each time.
    EXPECT_GE(in_ms(run.shown_at.front()), in_ms(c.to_send));
    EXPECT_LT(in_ms(run.shown_at.front()), in_ms(c.to_send + slice_time));
    EXPECT_EQ(total(run.slices) < bytes, c.leaves_out);
    if (c.leaves_out) {
      EXPECT_GE(in_ms(run.ended), in_ms(due(bytes)));
      EXPECT_LE(in_ms(run.ended), in_ms(due(bytes) + promised::behind_limit));
    } else {
      EXPECT_EQ(in_ms(run.ended), in_ms(due(bytes) + run.shown_at.front()));
    }
  }
}

}  // namespace
}  // namespace trevallion
