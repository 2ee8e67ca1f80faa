#pragma once

// When a session of the trap account is to end: after its idle limit, or
// at the end of its whole time, whichever comes first.

#include <chrono>
#include <ctime>

#include "trap/idle_clock.h"
#include "trap/trap_limits.h"

namespace trevallion::trap {

enum class session_end {
  /// Neither limit has passed.
  none,
  /// Nothing was read from the terminal for the idle limit.
  idle,
  /// The session has lasted its whole time.
  whole_time,
};

class session_clock {
 public:
  using time_point = idle_clock::time_point;

  /// A session that started at `start`, with the limits `limits` gives.
  session_clock(const session_limits& limits, time_point start)
      : idle_limit_(limits.idle), whole_end_(start + limits.whole), idle_(limits.idle, start) {}

  /// Tells the clock the terminal's access time as it reads `now`.
  void look(const timespec& access_time, time_point now) { idle_.look(access_time, now); }

  /// The idle limit counts again from `now` (the time the program was
  /// stopped is not idle time); the whole time goes on.
  void idle_from(time_point now) { idle_ = idle_clock(idle_limit_, now); }

  /// Which limit has passed by `now`; when both have, the one due first.
  [[nodiscard]] session_end due(time_point now) const;

 private:
  std::chrono::seconds idle_limit_;
  time_point whole_end_;
  idle_clock idle_;
};

}  // namespace trevallion::trap
