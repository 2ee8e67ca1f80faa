#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "console/byte_source.h"
#include "console/output_queue.h"

namespace trevallion {

/// Reads at least one byte from `fd`, however long it takes, without
/// spinning: EINTR is retried, and a non-blocking descriptor is polled.
read_result read_some(int fd, std::span<char> into);

class fd_source final : public byte_source {
 public:
  explicit fd_source(int fd) : fd_(fd) {}
  read_result read(std::span<char> into) override { return read_some(fd_, into); }

 private:
  int fd_;
};

/// Buffered output to a descriptor that never gives up the dialogue: a failed
/// write is dropped, its error kept. A broken pipe ends the process through
/// SIGPIPE as usual.
class fd_output {
 public:
  explicit fd_output(int fd);

  void write(std::string_view bytes);

  void flush();

  /// Hands over up to the last line break; keeps the rest queued.
  void flush_lines();

  /// The errno value of the first write that failed, or 0.
  int error() const { return error_; }

 private:
  void write_through(std::string_view bytes);

  int fd_;
  output_queue queue_;
  int error_ = 0;
};

}  // namespace trevallion
