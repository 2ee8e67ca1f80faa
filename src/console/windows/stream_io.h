#pragma once

// Windows only.

#include <span>
#include <string>
#include <string_view>

#include "console/byte_source.h"
#include "console/output_queue.h"

namespace trevallion {

/// Opaque, so that users of this header need not see <windows.h>.
using handle = void*;

/// Reads with ReadFile, byte for byte: no runtime translates "\r\n" or stops
/// at Ctrl-Z. A pipe whose writer has gone has ended. On a console, where a
/// read is one typed line, a line starting with Ctrl-Z ends input, as the
/// console's end-of-file key; in a pipe or file Ctrl-Z is a byte.
class handle_source final : public byte_source {
 public:
  handle_source(handle from, bool from_console) : from_(from), from_console_(from_console) {}
  read_result read(std::span<char> into) override;

 private:
  handle from_;
  bool from_console_;
};

/// Buffered output with WriteFile, byte for byte; like `fd_output`, a failed
/// write is dropped and its error kept.
class handle_output {
 public:
  explicit handle_output(handle to);

  void write(std::string_view bytes);

  void flush();

  /// The GetLastError() code of the first write that failed, or 0.
  int error() const { return error_; }

  /// The reader of a pipe has gone: nothing written can be seen any more.
  bool broken() const { return broken_; }

 private:
  void write_through(std::string_view bytes);

  handle to_;
  output_queue queue_;
  int error_ = 0;
  bool broken_ = false;
};

/// A console's input or screen buffer, not a file, a pipe or nothing.
bool is_console(handle h);

/// The system's text for GetLastError() code `error`, as strerror() words
/// it: one line, no final full stop.
std::string system_error_text(int error);

}  // namespace trevallion
