#pragma once

// The console on Windows. Windows only.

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

/// The handles a console works on, and what is known about them.
struct windows_streams {
  handle input = nullptr;
  handle output = nullptr;
  handle error = nullptr;
  bool input_is_console = false;
  bool output_is_console = false;
};

/// Standard input, output and error, looked at as they are now.
windows_streams standard_windows_streams();

/// A console on Windows handles: a console window, or a pipe or file.
///
/// On a console window, text and noise are written as UTF-16 characters,
/// so that whatever the console's code page and virtual-terminal mode, the
/// noise shows as the pictures of code page 437 and no byte of it acts as a
/// command; the noise rushes by at the same pace as on a POSIX terminal.
/// The screen is cleared by blanking the whole buffer. The pause takes one
/// key press from the console's input, with its mode changed only while it
/// waits. Wherever a handle is not a console, the same bytes go out and
/// come in as on POSIX, unchanged.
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
  /// The first write that failed, to the handle or to the window, or 0.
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
