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
/// "<finish>". The noise bytes themselves are kept in `noise`.
class fake_console final : public console {
 public:
  explicit fake_console(std::string input, std::size_t chunk_size = 4096);

  void write_text(std::string_view text) override;
  void write_noise(std::span<const unsigned char> noise) override;
  void clear_screen() override;
  void pause() override;
  std::optional<std::size_t> read_line(std::span<char> into) override;
  int finish() override;

  std::string transcript;
  std::vector<unsigned char> noise;
  /// Every line read, as `read_line` handed it over, zero bytes included.
  std::vector<std::string> lines_read;
  /// What `finish()` returns.
  int finish_status = 0;

 private:
  string_source source_;
  line_input input_;
};

}  // namespace trevallion
