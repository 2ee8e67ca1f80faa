#pragma once

// Input and output on Windows handles. Windows only.

#include <span>
#include <string>
#include <string_view>

#include "console/byte_source.h"
#include "console/output_queue.h"

namespace trevallion {

/// A Windows handle, kept as the opaque pointer it is, so that users of
/// this header need not see <windows.h>.
using handle = void*;

/// Reads from a file, pipe or console handle with ReadFile, which hands the
/// bytes over as they are: no runtime library translates "\r\n" or stops
/// at Ctrl-Z in between. A pipe whose writer has gone away has ended. On a
/// console, where each read is one typed line, a line that starts with
/// Ctrl-Z ends input, as the console's own end-of-file key; in a pipe or a
/// file Ctrl-Z is a byte like any other.
class handle_source final : public byte_source {
 public:
  handle_source(handle from, bool from_console) : from_(from), from_console_(from_console) {}
  read_result read(std::span<char> into) override;

 private:
  handle from_;
  bool from_console_;
};

/// Buffered output to a file or pipe handle with WriteFile, byte for byte.
/// Like `fd_output`, a write that fails is dropped and the first failure
/// is remembered for the caller to report.
class handle_output {
 public:
  explicit handle_output(handle to);

  /// Queues `bytes`; large pieces go straight to the handle.
  void write(std::string_view bytes);

  /// Hands everything queued to the handle.
  void flush();

  /// The GetLastError() code of the first write that failed, or 0.
  int error() const { return error_; }

  /// Whether the reader of a pipe has gone away, so that nothing written
  /// any more can be seen.
  bool broken() const { return broken_; }

 private:
  void write_through(std::string_view bytes);

  handle to_;
  output_queue queue_;
  int error_ = 0;
  bool broken_ = false;
};

/// Whether `h` is a console (a console's input or its screen buffer) rather
/// than a file, a pipe or nothing.
bool is_console(handle h);

/// The system's text for the GetLastError() code `error`, in the style of
/// strerror(): one line, without a final full stop.
std::string system_error_text(int error);

}  // namespace trevallion
