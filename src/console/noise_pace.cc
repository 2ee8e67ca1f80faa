#include "console/noise_pace.h"

#include <algorithm>
#include <thread>

namespace trevallion {

std::chrono::nanoseconds time_to_show(std::size_t noise_bytes) {
  return std::chrono::nanoseconds(static_cast<long long>(noise_bytes) * 1'000'000'000 /
                                  noise_bytes_per_second);
}

pace_clock real_pace_clock() {
  return {noise_clock::now,
          [](noise_clock::time_point due) { std::this_thread::sleep_until(due); }};
}

void show_paced(std::span<const unsigned char> noise,
                const std::function<void(std::span<const unsigned char>)>& show,
                const pace_clock& clock) {
  noise_clock::time_point start = clock.now();
  for (std::size_t shown = 0; shown < noise.size();) {
    std::size_t size = std::min(noise_slice_size, noise.size() - shown);
    show(noise.subspan(shown, size));
    shown += size;
    noise_clock::time_point due = start + time_to_show(shown);
    clock.wait_until(due);
    // Held up: the rest is due from now, as if the burst had started later.
    noise_clock::time_point now = clock.now();
    if (now - due > noise_catch_up_limit) start += now - due;
  }
}

}  // namespace trevallion
