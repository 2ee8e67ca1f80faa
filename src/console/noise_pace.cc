#include "console/noise_pace.h"

#include <algorithm>

namespace trevallion {

std::chrono::nanoseconds time_to_show(std::size_t noise_bytes) {
  return std::chrono::nanoseconds(static_cast<long long>(noise_bytes) * 1'000'000'000 /
                                  noise_bytes_per_second);
}

void show_paced(std::span<const unsigned char> noise, noise_clock::time_point start,
                const std::function<void(std::span<const unsigned char>)>& show,
                const std::function<void(noise_clock::time_point)>& wait_until) {
  for (std::size_t shown = 0; shown < noise.size();) {
    std::size_t size = std::min(noise_slice_size, noise.size() - shown);
    show(noise.subspan(shown, size));
    shown += size;
    wait_until(start + time_to_show(shown));
  }
}

}  // namespace trevallion
