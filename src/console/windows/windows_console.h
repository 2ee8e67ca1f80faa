#pragma once

// Windows only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/first_fault.h"
#include "console/line_input.h"
#include "console/windows/stream_io.h"

namespace trevallion {

struct windows_streams {
  handle input = nullptr;
  handle output = nullptr;
  handle error = nullptr;
  bool input_is_console = false;
  bool output_is_console = false;
};

windows_streams standard_windows_streams();

/// A console on Windows handles: a console window, a pipe or a file.
///
/// On a window, text and noise are written as UTF-16, so whatever the code
/// page and virtual-terminal mode, noise shows as code page 437 pictures and
/// no byte of it acts as a command, at the POSIX terminal's pace. A clear
/// blanks the whole buffer; the pause takes one key, with the input mode
/// changed only while it waits. Where a handle is no console, the same bytes
/// go out and come in as on POSIX.
class windows_console final : public console {
 public:
  explicit windows_console(windows_streams streams);

  void write_text(std::string_view text) override;
  void write_noise(std::span<const unsigned char> noise) override;
  void clear_screen() override;
  void pause(std::string_view on_screen) override;
  std::optional<std::size_t> read_line(std::span<char> into, std::string_view on_screen) override;
  int finish() override;

 private:
  void write_to_window(std::wstring_view text);
  void show_paced(std::span<const unsigned char> noise);
  void clear_window();
  void wait_for_key();
  /// Of the handle or the window, or 0.
  int output_error() const;
  void note_input_fault(int error);

  windows_streams streams_;
  handle_output output_;
  handle_source source_;
  line_input input_;
  std::wstring wide_;  // kept to spare an allocation per slice of noise
  int window_error_ = 0;
  first_fault faults_;
};

}  // namespace trevallion
