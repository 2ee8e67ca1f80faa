#pragma once

#include <cstdint>

namespace trevallion {

/// The pseudo-random sequence that all noise comes from.
///
/// It is the linear congruential generator of the Microsoft C runtime's
/// `rand`, fixed at that runtime's start-up seed of 1, written out here so
/// that every platform gives the same sequence: 41, 18467, 6334, 26500, ...
/// A library `rand` would not do: glibc's, for one, gives another sequence.
class generator {
 public:
  /// The largest value `next()` returns.
  static constexpr int max_value = 0x7FFF;

  /// Advances the sequence and returns its next value, 0 to `max_value`.
  int next() {
    state_ = state_ * multiplier + increment;
    return static_cast<int>((state_ >> 16) & max_value);
  }

 private:
  static constexpr std::uint32_t multiplier = 214013;
  static constexpr std::uint32_t increment = 2531011;

  // Unsigned, so the multiplication wraps modulo 2^32 as the runtime's does.
  std::uint32_t state_ = 1;
};

}  // namespace trevallion
