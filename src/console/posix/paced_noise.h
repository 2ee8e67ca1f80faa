#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/noise_pictures.h"
#include "console/posix/stream_io.h"

namespace trevallion {

/// Noise on a terminal: pictures that can neither change the terminal's
/// state nor make it answer, one bell a burst at most, at `show_paced`'s
/// pace; on a serial line no faster than its output queue empties.
class paced_noise_writer {
 public:
  /// `style` must not be `raw`; `font_code_points` where known.
  paced_noise_writer(fd_output& output, int fd, noise_style style,
                     const std::optional<std::vector<char16_t>>& font_code_points);

  /// `was_stopped`: whether the program was stopped and continued since it
  /// was last asked.
  void show(std::span<const unsigned char> noise, const std::function<bool()>& was_stopped);

 private:
  fd_output& output_;
  int fd_;
  bool queue_known_;
  noise_picture_table picture_table_;
  std::string pictures_;  // kept to spare an allocation per slice
};

}  // namespace trevallion
