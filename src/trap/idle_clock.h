#pragma once

// The terminal's idle time, from its access time, as `w` tells it.

#include <chrono>
#include <ctime>

namespace trevallion::trap {

/// The kernel sets a terminal's access time on a read that returns something,
/// but only when it changes in more than its last three bits: every 8 s at
/// most, so it never tells how fast someone types.
inline constexpr std::chrono::seconds access_time_step{8};

/// Ends a session once no input was read for `limit`: never sooner, at most
/// `access_time_step` later (plus the time between looks).
class idle_clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  /// Input was last read at `start`, as far as is known.
  idle_clock(std::chrono::seconds limit, time_point start) : limit_(limit), last_input_(start) {}

  /// Tells the clock the terminal's access time as it reads `now`.
  void look(const timespec& access_time, time_point now);

  /// When `limit` has surely passed since the last input, as known now.
  [[nodiscard]] time_point due() const { return last_input_ + limit_ + access_time_step; }

  [[nodiscard]] bool expired(time_point now) const { return now >= due(); }

 private:
  std::chrono::seconds limit_;
  time_point last_input_;
  timespec last_seen_{-1, 0};
};

}  // namespace trevallion::trap
