#include "noise/noise.h"

#include <algorithm>

namespace trevallion {
namespace {

// Modulo 254, not 256: the bytes run from 1 to 254.
unsigned char noise_byte(generator& values) {
  return static_cast<unsigned char>(values.next() % 254 + 1);
}

}  // namespace

void noise_source::draw_noise_count() {
  noise_count_ = generator_.next() % count_bound;
}

unsigned char noise_source::next_noise_byte() { return noise_byte(generator_); }

void noise_source::write_noise_burst(console& to) {
  burst_.resize(static_cast<std::size_t>(std::max(noise_count_, 0)));
  // The one hot loop works on a local copy of the generator: a store through
  // unsigned char may alias any member, so with the member itself the state
  // would go through memory on every byte, at half the speed.
  generator values = generator_;
  for (unsigned char& byte : burst_) byte = noise_byte(values);
  generator_ = values;
  to.write_noise(burst_);
}

}  // namespace trevallion
