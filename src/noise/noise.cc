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

// The same byte without a division: for values of 15 bits, value mod 254 is
// value - 254 * (value * 33027 >> 23), exactly, as checked below for every
// one of them.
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

// Each step of the generator waits for the one before it. Stepped in lanes
// that each jump `lanes` steps at a time, the steps are independent and the
// compiler runs them side by side in vector registers.
constexpr std::size_t lanes = 32;
constexpr generator::step lane_jump = generator::steps(lanes);

}  // namespace

// Where the system can pick a function's build when the program loads, a
// processor with 256-bit vectors runs twice as many lanes an instruction.
#if defined(__x86_64__) && defined(__ELF__)
[[gnu::target_clones("avx2", "default")]]
#endif
void draw_noise_bytes(generator& values, std::span<unsigned char> bytes) {
  // A local pointer: a store through unsigned char may alias anything the
  // compiler cannot see, so it would reload a member's pointer every time.
  unsigned char* out = bytes.data();
  std::size_t size = bytes.size();
  std::size_t blocks = size / lanes;
  if (blocks > 0) {
    // lane[i] holds the state that gives byte i of the current block.
    std::array<std::uint32_t, lanes> lane{};
    std::uint32_t state = values.state();
    for (std::uint32_t& s : lane) s = state = generator::one_step.apply(state);
    // The state after the blocks' last byte: the last lane's, before its
    // final jump, which takes it a whole block past.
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

// The modulus of 50,000 would never shorten a count: it is left out, and
// this says why.
static_assert(generator::max_value < 50000);

void noise_source::draw_noise_count() { noise_count_ = generator_.next(); }

void noise_source::write_noise_burst(console& to) {
  burst_.resize(static_cast<std::size_t>(std::max(noise_count_, 0)));
  draw_noise_bytes(generator_, burst_);
  to.write_noise(burst_);
}

}  // namespace trevallion
