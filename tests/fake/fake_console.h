#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_input.h"

namespace trevallion {

/// Input that is all there from the start, handed over `chunk_size` bytes a
/// read, then ended, or failed with `error` when that is not 0.
class string_source final : public byte_source {
 public:
  explicit string_source(std::string input, std::size_t chunk_size = 4096, int error = 0);
  read_result read(std::span<char> into) override;

 private:
  std::string input_;
  std::size_t chunk_size_;
  int error_;
  std::size_t taken_ = 0;
};

/// A console in memory, for tests: reads its input from a string, and keeps
/// a transcript of what the screen was asked to do.
///
/// In the transcript, text stands as written, and the other operations are
/// marked: "<clear>", "<noise N>" for a burst of N bytes, "<pause>" and
/// "<finish>". The noise bytes themselves are kept in
/// `noise` unless `keep_noise` is false; `noise_bytes` counts them and `noise_out_of_range` tells
/// whether any was 0 or 255, either way.
class fake_console final : public console {
 public:
  /// Input ends after `input`, or fails there with `read_error` when that
  /// is not 0.
  explicit fake_console(std::string input, std::size_t chunk_size = 4096, int read_error = 0);

  void write_text(std::string_view text) override;
  void write_noise(std::span<const unsigned char> noise) override;
  void clear_screen() override;
  void pause(std::string_view on_screen) override;
  std::optional<std::size_t> read_line(std::span<char> into, std::string_view on_screen) override;
  /// Returns 1 when a read of the input failed, 0 otherwise, as a real
  /// console does for input faults.
  int finish() override;

  std::string transcript;
  bool keep_noise = true;
  std::vector<unsigned char> noise;
  std::size_t noise_bytes = 0;
  bool noise_out_of_range = false;
  /// Every line read, as `read_line` handed it over, zero bytes included.
  std::vector<std::string> lines_read;
  /// What each wait (a line read or the pause) was handed as the screen to
  /// draw again, in order.
  std::vector<std::string> screens_handed;
  /// Whether the caller's copy of a line read still held any of it when
  /// anything was next shown or asked of the console.
  bool line_outlived_its_read = false;

 private:
  // Looks at the caller's copy of the last line read, which lives as long
  // as the caller's loop, through to its finish().
  void check_line_wiped();

  string_source source_;
  line_input input_;
  bool read_failed_ = false;
  std::span<const char> last_line_;
};

}  // namespace trevallion
