#pragma once

#include <string_view>

#include "console/line_editor.h"
#include "console/posix/stream_io.h"

namespace trevallion {

/// The prompt's row at a terminal that echoes nothing: the prompt, then the
/// end of the typed line that fits, so nothing typed wraps or scrolls. The
/// cursor stays after it.
class prompt_row {
 public:
  /// The last row of `on_screen` (which must outlive this), shown through
  /// `output` on terminal `fd`, whose width is asked at every change.
  prompt_row(fd_output& output, int fd, std::string_view on_screen);

  void show(key_effect effect, const line_editor& line);

  /// Paints the row again at the terminal's width now.
  void paint(const line_editor& line);

 private:
  int room() const;

  fd_output& output_;
  int fd_;
  std::string_view prompt_;
};

}  // namespace trevallion
