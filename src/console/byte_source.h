#pragma once

#include <cstddef>
#include <span>

namespace trevallion {

/// The outcome of one read: `count` bytes arrived, or, with a count of 0,
/// input has ended (`error` 0) or failed (`error` is the system's error
/// number: an errno value on POSIX, a GetLastError() code on Windows).
struct read_result {
  std::size_t count = 0;
  int error = 0;
};

/// Where a stream of input bytes comes from.
class byte_source {
 public:
  virtual ~byte_source() = default;

  /// Waits for at least one byte and reads as many as `into` holds and are
  /// there; see `read_result` for the end and for failures.
  virtual read_result read(std::span<char> into) = 0;
};

}  // namespace trevallion
