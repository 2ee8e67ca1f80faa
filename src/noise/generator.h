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

  /// One step of the sequence, s' = multiplier * s + increment mod 2^32,
  /// or `steps` of them taken at once: the same form, other constants.
  struct step {
    std::uint32_t multiplier;
    std::uint32_t increment;

    constexpr std::uint32_t apply(std::uint32_t state) const {
      return state * multiplier + increment;
    }
  };
  static constexpr step one_step{214013, 2531011};
  static constexpr step steps(unsigned count) {
    step total{1, 0};
    for (unsigned i = 0; i < count; ++i)
      total = {total.multiplier * one_step.multiplier,
               total.increment * one_step.multiplier + one_step.increment};
    return total;
  }

  /// The value that the step into `state` gives.
  static constexpr int value_of(std::uint32_t state) {
    return static_cast<int>((state >> 16) & max_value);
  }

  /// Advances the sequence and returns its next value, 0 to `max_value`.
  int next() {
    state_ = one_step.apply(state_);
    return value_of(state_);
  }

  /// The whole state, for code that steps copies of it side by side.
  std::uint32_t state() const { return state_; }
  void set_state(std::uint32_t state) { state_ = state; }

 private:
  // Unsigned, so the multiplication wraps modulo 2^32 as the runtime's does.
  std::uint32_t state_ = 1;
};

}  // namespace trevallion
