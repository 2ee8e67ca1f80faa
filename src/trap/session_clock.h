#pragma once

// When a trap session ends: at its idle limit or its whole time, whichever first.

#include <chrono>
#include <ctime>

#include "trap/idle_clock.h"
#include "trap/trap_limits.h"

namespace trevallion::trap {

enum class session_end {
  none,
  idle,        ///< nothing read from the terminal for the idle limit
  whole_time,  ///< the session has lasted its whole time
};

class session_clock {
 public:
  using time_point = idle_clock::time_point;

  session_clock(const session_limits& limits, time_point start)
      : idle_limit_(limits.idle), whole_end_(start + limits.whole), idle_(limits.idle, start) {}

  /// Tells the clock the terminal's access time as it reads `now`.
  void look(const timespec& access_time, time_point now) { idle_.look(access_time, now); }

  /// The idle limit counts again from `now` (time stopped is not idle time);
  /// the whole time goes on.
  void idle_from(time_point now) { idle_ = idle_clock(idle_limit_, now); }

  /// Which limit has passed by `now`; if both, the one due first.
  [[nodiscard]] session_end due(time_point now) const;

 private:
  std::chrono::seconds idle_limit_;
  time_point whole_end_;
  idle_clock idle_;
};

}  // namespace trevallion::trap
