#include "console/noise_pace.h"

#include <algorithm>
#include <thread>

namespace trevallion {
namespace {

constexpr long long nanoseconds_per_second = 1'000'000'000;

// The most bytes whose `time_to_show` has passed `elapsed` after the start.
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
  // How long the line has held the burst up since it last left anything out.
  noise_clock::duration behind{};
  for (std::size_t shown = 0; shown < noise.size();) {
    noise_clock::time_point before = clock.now();
    if (line.queued() > noise_line_queue_limit) {
      clock.wait_until(before + time_to_show(noise_slice_size));
    } else {
      std::size_t size = std::min(noise_slice_size, noise.size() - shown);
      line.show(noise.subspan(shown, size));
      shown += size;
    }
    // Held past the slice's time: the rest goes on from here, not rushed.
    noise_clock::duration held = clock.now() - std::max(before, start + time_to_show(shown));
    // Asked only when held: the answer costs a system call.
    if (held > noise_clock::duration::zero()) {
      start += held;
      if (!line.was_stopped()) behind += held;
    }
    if (behind > noise_behind_limit) {
      // What fell due while the line held the burst up is left out.
      shown = std::min(noise.size(), shown + bytes_due_after(behind));
      start -= behind;
      behind = {};
    }
    noise_clock::time_point due = start + time_to_show(shown);
    clock.wait_until(due);
    // Held up: the rest is due from now, as if the burst had started later.
    noise_clock::time_point now = clock.now();
    if (now - due > noise_catch_up_limit) {
      start += now - due;
      // Forget a stop in this wait, lest a later slow line pass for one.
      line.was_stopped();
    }
  }
}

}  // namespace trevallion
