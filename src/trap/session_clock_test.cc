#include "trap/session_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace trevallion::trap {

// For gtest's messages: the end by its name.
void PrintTo(session_end end, std::ostream* out) {
  *out << (end == session_end::none ? "none" : end == session_end::idle ? "idle" : "whole_time");
}

namespace {

using std::chrono::seconds;
using time_point = session_clock::time_point;

const session_limits test_limits{seconds(60), seconds(600), 32, "unused"};
const time_point start{};

// A terminal's access time as the kernel keeps it: set to the wall clock's
// second on a read that returns something, but only when that second
// differs from the time kept in more than its last three bits.
struct kernel_terminal {
  timespec access_time;
  void read_at(long wall_second) {
    if (((wall_second ^ access_time.tv_sec) & ~7L) != 0) access_time.tv_sec = wall_second;
  }
};

struct ending {
  session_end why = session_end::none;
  long second = -1;  // since the start, when the clock first said so
};

// A session whose keys are read at the seconds `typed` says yes to, looked
// at once a second as the login shell does, with the wall clock at
// `wall_start` when it starts: when and why its clock ends it.
ending run_session(const std::function<bool(long)>& typed, long wall_start) {
  kernel_terminal terminal{{wall_start - 1000, 0}};  // last read long before
  session_clock clock(test_limits, start);
  for (long second = 0; second <= 2000; ++second) {
    if (typed(second)) terminal.read_at(wall_start + second);
    clock.look(terminal.access_time, start + seconds(second));
    session_end why = clock.due(start + seconds(second));
    if (why != session_end::none) return {why, second};
  }
  return {};
}

struct session_case {
  std::string what;
  std::function<bool(long)> typed;
  session_end why;
  // The seconds since the start between which it must end.
  long earliest;
  long latest;
};

TEST(session_clock, ends_a_session_after_its_idle_limit_or_its_whole_time_whatever_is_typed) {
  const std::vector<session_case> cases = {
      {"nothing typed", [](long) { return false; }, session_end::idle, 60, 70},
      {"one key at 30 s", [](long s) { return s == 30; }, session_end::idle, 90, 100},
      {"keys until 300 s, then none", [](long s) { return s <= 300 && s % 5 == 0; },
       session_end::idle, 360, 370},
      {"a key every 5 s", [](long s) { return s % 5 == 0; }, session_end::whole_time, 600, 600},
      {"a key every 50 s", [](long s) { return s % 50 == 0; }, session_end::whole_time, 600, 600},
      {"keys until 580 s, then none", [](long s) { return s <= 580; }, session_end::whole_time, 600,
       600},
  };
  for (const session_case& c : cases) {
    // Every phase of the kernel's 8-second steps against the session's start.
    for (long wall_start = 1'000'000; wall_start < 1'000'008; ++wall_start) {
      SCOPED_TRACE(c.what + ", wall clock at " + std::to_string(wall_start));
      ending got = run_session(c.typed, wall_start);
      EXPECT_EQ(got.why, c.why);
      EXPECT_GE(got.second, c.earliest);
      EXPECT_LE(got.second, c.latest);
    }
  }
}

TEST(session_clock, the_idle_limit_counts_again_after_a_stop_and_the_whole_time_does_not) {
  session_clock clock(test_limits, start);
  clock.look({5, 0}, start);
  clock.idle_from(start + seconds(50));  // continued after a stop
  EXPECT_EQ(clock.due(start + seconds(50 + 60)), session_end::none);
  EXPECT_EQ(clock.due(start + seconds(50 + 68)), session_end::idle);

  clock.idle_from(start + seconds(590));
  EXPECT_EQ(clock.due(start + seconds(599)), session_end::none);
  EXPECT_EQ(clock.due(start + seconds(600)), session_end::whole_time);
}

TEST(session_clock, when_both_limits_have_passed_the_one_due_first_is_told) {
  session_clock idle_first(test_limits, start);
  idle_first.look({5, 0}, start);
  idle_first.look({13, 0}, start + seconds(530));  // due 598 s
  EXPECT_EQ(idle_first.due(start + seconds(700)), session_end::idle);

  session_clock whole_first(test_limits, start);
  whole_first.look({5, 0}, start);
  whole_first.look({13, 0}, start + seconds(540));  // due 608 s
  EXPECT_EQ(whole_first.due(start + seconds(700)), session_end::whole_time);
}

}  // namespace
}  // namespace trevallion::trap
