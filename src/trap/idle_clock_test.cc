#include "trap/idle_clock.h"

#include <gtest/gtest.h>

namespace trevallion::trap {
namespace {

using std::chrono::seconds;
using time_point = idle_clock::time_point;

const time_point start{};
const seconds limit{60};

TEST(idle_clock, never_ends_before_the_limit_and_at_most_one_access_time_step_after) {
  idle_clock idle(limit, start);
  idle.look({1000, 0}, start);  // the access time a session starts with
  EXPECT_FALSE(idle.expired(start + limit));
  EXPECT_FALSE(idle.expired(start + limit + access_time_step - seconds(1)));
  EXPECT_TRUE(idle.expired(start + limit + access_time_step));
}

TEST(idle_clock, counts_again_from_each_change_of_the_access_time) {
  idle_clock idle(limit, start);
  idle.look({1000, 0}, start);
  idle.look({1000, 0}, start + seconds(30));  // nothing read since
  idle.look({1040, 0}, start + seconds(40));  // a line read
  EXPECT_FALSE(idle.expired(start + seconds(40) + limit));
  EXPECT_TRUE(idle.expired(start + seconds(40) + limit + access_time_step));
}

TEST(idle_clock, the_access_time_found_at_the_start_is_not_taken_for_input) {
  // Left by whoever read the terminal before, long ago.
  idle_clock idle(limit, start);
  idle.look({5, 0}, start + seconds(50));
  EXPECT_TRUE(idle.expired(start + limit + access_time_step));
}

}  // namespace
}  // namespace trevallion::trap
