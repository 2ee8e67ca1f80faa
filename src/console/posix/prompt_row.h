#pragma once

#include <string_view>

#include "console/line_editor.h"
#include "console/posix/stream_io.h"

namespace trevallion {

/// The row the prompt stands on, at a terminal that echoes nothing: the
/// prompt, then the end of the line typed that the row has room for, so
/// that nothing typed ever wraps or scrolls. The cursor stays after it.
class prompt_row {
 public:
  /// The row of the loop's screen `on_screen` (the text after its last line
  /// break), shown through `output` on terminal `fd`, whose width is asked
  /// at every change. `on_screen` must outlive the row.
  prompt_row(fd_output& output, int fd, std::string_view on_screen);

  /// Shows what `effect` changed of `line`.
  void show(key_effect effect, const line_editor& line);

  /// Paints the row again from its start: the prompt and the end of `line`
  /// that fits the row as wide as it is now.
  void paint(const line_editor& line);

 private:
  int room() const;

  fd_output& output_;
  int fd_;
  std::string_view prompt_;
};

}  // namespace trevallion
