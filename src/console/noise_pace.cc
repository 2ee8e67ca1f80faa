#include "console/noise_pace.h"

#include <algorithm>
#include <thread>

namespace trevallion {
namespace {

constexpr long long nanoseconds_per_second = 1'000'000'000;

// How many bytes are due to have been shown `elapsed` after a burst's
// start: the most whose `time_to_show` has passed.
std::size_t bytes_due_after(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::size_t>(elapsed.count() * noise_bytes_per_second /
                                  nanoseconds_per_second);
}

}  // namespace

std::chrono::nanoseconds time_to_show(std::size_t noise_bytes) {
  return std::chrono::nanoseconds(static_cast<long long>(noise_bytes) * nanoseconds_per_second /
                                  noise_bytes_per_second);
}

pace_clock real_pace_clock() {
  return {noise_clock::now,
          [](noise_clock::time_point due) { std::this_thread::sleep_until(due); }};
}

void show_paced(std::span<const unsigned char> noise, const noise_line& line,
                const pace_clock& clock) {
  noise_clock::time_point start = clock.now();
  for (std::size_t shown = 0; shown < noise.size();) {
    // Whether the line, rather than the program, is what holds the burst up.
    bool line_behind = line.queued() > noise_line_queue_limit;
    if (line_behind) {
      clock.wait_until(clock.now() + time_to_show(noise_slice_size));
    } else {
      std::size_t size = std::min(noise_slice_size, noise.size() - shown);
      line.show(noise.subspan(shown, size));
      shown += size;
      line_behind = clock.now() > start + time_to_show(shown);
      clock.wait_until(start + time_to_show(shown));
    }
    noise_clock::time_point now = clock.now();
    noise_clock::duration late = now - (start + time_to_show(shown));
    if (line.was_stopped() || !line_behind) {
      // Held up: the rest is due from now, as if the burst had started later.
      if (late > noise_catch_up_limit) start += late;
    } else if (late > noise_behind_limit) {
      shown = std::min(noise.size(), bytes_due_after(now - start));
    }
  }
}

}  // namespace trevallion
