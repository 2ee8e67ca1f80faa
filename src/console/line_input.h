#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "console/byte_source.h"

namespace trevallion {

/// Splits input into lines, in bounded memory however long a line is. A line
/// ends at "\n" (a "\r" before it belongs to the terminator); a last line
/// without one counts once input ends. The end is not remembered: a
/// terminal's end-of-file key ends only the read it interrupts.
class line_input {
 public:
  explicit line_input(byte_source& source);
  ~line_input();
  line_input(const line_input&) = delete;
  line_input& operator=(const line_input&) = delete;

  /// Reads one line: keeps its first `into.size()` bytes, zero-fills the rest
  /// and returns the count kept; nothing at the end of input or on a failure
  /// (see `error()`). What it took of the input is wiped before it returns.
  std::optional<std::size_t> read_line(std::span<char> into);

  /// Takes and wipes one byte; false at the end of input or on a failure.
  bool skip_byte();

  /// Wipes what was read ahead, so the next line comes from the next read.
  /// Drop it with the terminal's type-ahead: one read of a terminal out of
  /// canonical mode may return several lines.
  void drop_buffered();

  /// The error number of the read that failed last, or 0.
  int error() const { return error_; }

 private:
  bool refill();
  void take(std::size_t count);

  byte_source& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // buffer_[begin_, end_) is read and not yet taken
  std::size_t end_ = 0;
  int error_ = 0;
};

}  // namespace trevallion
