#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/console.h"
#include "noise/generator.h"

namespace trevallion {

/// Fills `bytes` with (r mod 254) + 1 of successive values r: the same bytes
/// and end state as drawing one at a time.
void draw_noise_bytes(generator& values, std::span<unsigned char> bytes);

/// A failed login's answer: a burst of random bytes of random length. All
/// from one `generator`, in fixed order: for each line read one draw for the
/// count, then for a failed login one per byte of its burst.
class noise_source {
 public:
  /// One value r; the count is r mod 50,000, which is r, as the values never
  /// reach 50,000: a burst has at most `generator::max_value` bytes.
  void draw_noise_count();

  /// Draws as many bytes as the last count (none before one) and writes them
  /// to `to` as one piece.
  void write_noise_burst(console& to);

 private:
  generator generator_;
  std::int32_t noise_count_ = 0;
  std::vector<unsigned char> burst_;  // kept to spare an allocation per burst
};

}  // namespace trevallion
