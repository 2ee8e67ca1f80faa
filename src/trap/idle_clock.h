#pragma once

// How long the terminal has gone without input, told from its access time,
// as `w` tells a terminal's idle time.

#include <chrono>
#include <ctime>

namespace trevallion::trap {

/// The kernel sets a terminal's access time when a read of it returns
/// something, but only when the new time differs from the old in more than
/// its last three bits: every 8 seconds at most, so that the time does not
/// tell how fast someone types. Reads in between leave it as it was.
inline constexpr std::chrono::seconds access_time_step{8};

/// Ends a session once no input has been read for `limit`: never sooner,
/// and at most `access_time_step` later (plus however long apart it is
/// asked).
class idle_clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  /// Input was last read at `start`, as far as this clock knows.
  idle_clock(std::chrono::seconds limit, time_point start) : limit_(limit), last_input_(start) {}

  /// Tells the clock the terminal's access time as it reads `now`.
  void look(const timespec& access_time, time_point now);

  /// When `limit` has surely passed since the last input read, as far as
  /// this clock knows now.
  [[nodiscard]] time_point due() const { return last_input_ + limit_ + access_time_step; }

  /// Whether `limit` has surely passed since the last input read.
  [[nodiscard]] bool expired(time_point now) const { return now >= due(); }

 private:
  std::chrono::seconds limit_;
  time_point last_input_;
  timespec last_seen_{-1, 0};
};

}  // namespace trevallion::trap
