#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "console/byte_source.h"

namespace trevallion {

/// Splits input into lines, in bounded memory however long a line is.
///
/// A line ends at "\n", and a "\r" just before it belongs to the terminator;
/// a last line without a terminator still counts once input ends. Input that
/// has ended may go on later (a terminal's end-of-file key ends input only
/// for the read it interrupts), so the end is not remembered.
class line_input {
 public:
  explicit line_input(byte_source& source);
  ~line_input();
  line_input(const line_input&) = delete;
  line_input& operator=(const line_input&) = delete;

  /// Reads one line. Keeps its first `into.size()` bytes in `into`, fills the
  /// rest of `into` with zero bytes, and returns how many bytes it kept.
  /// Returns nothing when input ends before a line or fails; `error()` then
  /// tells which. Whatever it takes of the input, the line and its
  /// terminator, is wiped from its own buffer before it returns.
  std::optional<std::size_t> read_line(std::span<char> into);

  /// Takes one byte of input, whatever it is, and wipes it. Returns false
  /// when input ends before one or fails.
  bool skip_byte();

  /// Wipes and forgets whatever input it has read and not yet handed over,
  /// so that the next line comes from the next read of the source. Whoever
  /// drops the type-ahead a terminal holds drops this with it: one read of a
  /// terminal out of canonical mode may return several lines.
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
