#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "console/byte_source.h"
#include "console/output_queue.h"

namespace trevallion {

/// Reads at least one byte into `into` from descriptor `fd`, waiting as long
/// as it takes without using the processor: an interrupted read is repeated,
/// and a descriptor left in non-blocking mode is waited on with poll().
read_result read_some(int fd, std::span<char> into);

/// Reads from a descriptor.
class fd_source final : public byte_source {
 public:
  explicit fd_source(int fd) : fd_(fd) {}
  read_result read(std::span<char> into) override { return read_some(fd_, into); }

 private:
  int fd_;
};

/// Buffered output to a descriptor that never gives up the dialogue: a write
/// that fails is dropped, and the first failure is remembered for the caller
/// to report. A broken pipe ends the process through SIGPIPE as usual.
class fd_output {
 public:
  explicit fd_output(int fd);

  /// Queues `bytes`; large pieces go straight to the descriptor.
  void write(std::string_view bytes);

  /// Hands everything queued to the descriptor.
  void flush();

  /// Hands what is queued up to its last line break to the descriptor, and
  /// keeps the rest queued.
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
