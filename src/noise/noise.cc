#include "noise/noise.h"

namespace trevallion {

void noise_source::draw_noise_count() {
  noise_count_ = generator_.next() % count_bound;
}

unsigned char noise_source::next_noise_byte() {
  // Modulo 254, not 256: the bytes run from 1 to 254.
  return static_cast<unsigned char>(generator_.next() % 254 + 1);
}

void noise_source::write_noise_burst(console& to) {
  burst_.clear();
  for (std::int32_t noise_index = 0; noise_index < noise_count_; ++noise_index)
    burst_.push_back(next_noise_byte());
  to.write_noise(burst_);
}

}  // namespace trevallion
