#pragma once

#include <cstdint>

namespace trevallion {

/// The sequence all noise comes from: the Microsoft C runtime's `rand` from
/// its start-up seed of 1, written out so every platform gives 41, 18467,
/// 6334, 26500, ... (glibc's `rand`, for one, gives another).
class generator {
 public:
  static constexpr int max_value = 0x7FFF;

  /// s' = multiplier * s + increment mod 2^32: one step, or `steps` at once.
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

  /// Advances, then returns the next value, 0 to `max_value`.
  int next() {
    state_ = one_step.apply(state_);
    return value_of(state_);
  }

  /// For code that steps copies of it side by side.
  std::uint32_t state() const { return state_; }
  void set_state(std::uint32_t state) { state_ = state; }

 private:
  // Unsigned, so the multiplication wraps modulo 2^32 as the runtime's does.
  std::uint32_t state_ = 1;
};

}  // namespace trevallion
