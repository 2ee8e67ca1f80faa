#include "noise/noise.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace trevallion {
namespace {

// Modulo 254, not 256: the bytes run from 1 to 254.
constexpr unsigned char noise_byte_of(int value) {
  return static_cast<unsigned char>(value % 254 + 1);
}

// The same without a division: for 15-bit values, value mod 254 is exactly
// value - 254 * (value * 33027 >> 23), as checked below for each.
constexpr std::uint32_t quotient_multiplier = 33027;
constexpr int quotient_shift = 23;
constexpr unsigned char fast_noise_byte_of(std::uint32_t value) {
  std::uint32_t quotient = (value * quotient_multiplier) >> quotient_shift;
  return static_cast<unsigned char>(value - 254 * quotient + 1);
}
constexpr bool fast_byte_is_exact() {
  for (int value = 0; value <= generator::max_value; ++value)
    if (fast_noise_byte_of(static_cast<std::uint32_t>(value)) != noise_byte_of(value)) return false;
  return true;
}
static_assert(fast_byte_is_exact());

// Each step waits for the one before. In lanes that each jump `lanes` steps
// at a time they are independent, and run side by side in vector registers.
constexpr std::size_t lanes = 32;
constexpr generator::step lane_jump = generator::steps(lanes);

}  // namespace

// Where a function's build can be picked at load time, 256-bit vectors run
// twice the lanes an instruction.
#if defined(__x86_64__) && defined(__ELF__)
[[gnu::target_clones("avx2", "default")]]
#endif
void draw_noise_bytes(generator& values, std::span<unsigned char> bytes) {
  // A local pointer: a store through unsigned char may alias anything, so a
  // member's pointer would be reloaded every time.
  unsigned char* out = bytes.data();
  std::size_t size = bytes.size();
  std::size_t blocks = size / lanes;
  if (blocks > 0) {
    // lane[i] holds the state that gives byte i of the current block.
    std::array<std::uint32_t, lanes> lane{};
    std::uint32_t state = values.state();
    for (std::uint32_t& s : lane) s = state = generator::one_step.apply(state);
    // The state after the blocks' last byte: the last lane's before its jump.
    std::uint32_t last_used = 0;
    for (std::size_t block = 0; block < blocks; ++block, out += lanes) {
      last_used = lane[lanes - 1];
      for (std::size_t i = 0; i < lanes; ++i) {
        out[i] = fast_noise_byte_of(static_cast<std::uint32_t>(generator::value_of(lane[i])));
        lane[i] = lane_jump.apply(lane[i]);
      }
    }
    values.set_state(last_used);
  }
  for (std::size_t i = 0; i < size % lanes; ++i) out[i] = noise_byte_of(values.next());
}

// Why the modulus of 50,000 is left out: it never shortens a count.
static_assert(generator::max_value < 50000);

void noise_source::draw_noise_count() { noise_count_ = generator_.next(); }

void noise_source::write_noise_burst(console& to) {
  burst_.resize(static_cast<std::size_t>(std::max(noise_count_, 0)));
  draw_noise_bytes(generator_, burst_);
  to.write_noise(burst_);
}

}  // namespace trevallion
