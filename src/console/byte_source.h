#pragma once

#include <cstddef>
#include <span>

namespace trevallion {

/// One read: `count` bytes, or with a count of 0 the end of input (`error`
/// 0) or a failure (`error`: errno on POSIX, GetLastError() on Windows).
struct read_result {
  std::size_t count = 0;
  int error = 0;
};

class byte_source {
 public:
  virtual ~byte_source() = default;

  /// Waits for at least one byte, then reads as many as are there and fit.
  virtual read_result read(std::span<char> into) = 0;
};

}  // namespace trevallion
