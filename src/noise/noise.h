#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/console.h"
#include "noise/generator.h"

namespace trevallion {

/// Fills `bytes` with noise, one value of `values` a byte, in order, each
/// byte (r mod 254) + 1: the same bytes and the same state afterwards as a
/// draw of one byte at a time, however many there are.
void draw_noise_bytes(generator& values, std::span<unsigned char> bytes);

/// The answer to a failed login: a burst of random bytes of random length.
///
/// Every value comes from one `generator`, in a fixed order: for each line
/// read, first one draw for the count; then, for a failed login only, one
/// draw per byte of its burst.
class noise_source {
 public:
  /// Draws the length of the next burst: one value r of the generator, and
  /// a count of r mod 50,000, which is r itself: the generator's values
  /// never reach 50,000, so a burst has at most `generator::max_value` bytes.
  void draw_noise_count();

  /// Draws as many bytes as the last `draw_noise_count()` drew (none before
  /// any draw) and writes them to `to` as one piece.
  void write_noise_burst(console& to);

 private:
  generator generator_;
  std::int32_t noise_count_ = 0;
  std::vector<unsigned char> burst_;  // kept to spare an allocation per burst
};

}  // namespace trevallion
