#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/first_fault.h"
#include "console/line_editor.h"
#include "console/line_input.h"
#include "console/noise_pictures.h"
#include "console/posix/job_control.h"
#include "console/posix/paced_noise.h"
#include "console/posix/prompt_row.h"
#include "console/posix/stream_io.h"

namespace trevallion {

/// How far the console controls what its output shows.
enum class screen_control {
  none,         ///< a pipe or file: bytes as they are, a clear as the shell's
  line_breaks,  ///< TERM=dumb: a clear is line breaks; nothing emptied or shown again
  clears,       ///< escapes, but nobody types there: cleared as the shell clears
  /// Escapes, and a person types (input and output are terminals): emptied in
  /// place before a burst, a clear and a stop at the prompt; shown again
  /// after a stop.
  full,
};

screen_control screen_control_for(bool input_is_terminal, bool output_is_terminal, bool dumb);

struct console_streams {
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  bool input_is_terminal = false;
  /// `none` exactly when output is not a terminal.
  screen_control screen = screen_control::none;
  /// `raw` exactly when output is not a terminal.
  noise_style noise = noise_style::raw;
  /// Code points the output terminal's font has glyphs for, where known.
  std::optional<std::vector<char16_t>> font_code_points;
};

/// Standard input, output and error as they are now: which are terminals,
/// the locale's character set, TERM, a Linux virtual console's font.
console_streams standard_streams();

/// A console on POSIX descriptors: a terminal (xterm-like, tmux, the Linux
/// console), a pipe or a file.
///
/// Under `full` control the terminal has the program's own settings for the
/// run (`own_line_settings`; `own_settings` in the pause), the caller's when
/// it stops or ends, and the prompt's line is read with a `line_editor` on a
/// `prompt_row`. Before noise, a clear and a stop at the prompt the screen is
/// emptied in place, so nothing typed reaches the history. The screen is
/// shown again from `on_screen` after a stop, a resize and Ctrl-L.
///
/// Elsewhere the own settings hold only in the pause, and lines are read as
/// the terminal's canonical line gives them; through a pipe or into a file
/// every byte goes out as it is.
class posix_console final : public console {
 public:
  explicit posix_console(console_streams streams);

  void write_text(std::string_view text) override;
  void write_noise(std::span<const unsigned char> noise) override;
  void clear_screen() override;
  void pause(std::string_view on_screen) override;
  std::optional<std::size_t> read_line(std::span<char> into, std::string_view on_screen) override;
  int finish() override;

 private:
  /// Input and output are both terminals: a person types at the screen.
  bool typed_at() const;
  terminal_mode run_mode() const;
  /// Under `full` control, empties the rows from the top to the cursor's.
  bool empty_screen_in_place();
  void scroll_out_of_sight();
  void leave_the_typed_row();
  /// The terminal's, the line input's read-ahead, and the line edited.
  void drop_type_ahead();
  void drain_before_the_prompt();
  std::optional<std::size_t> read_edited_line(std::span<char> into, job_control::phase& waiting,
                                              std::string_view on_screen);
  bool more_input_within(std::chrono::milliseconds wait) const;
  void wait_showing_again(job_control::phase& waiting, bool at_prompt, std::string_view on_screen);
  void wait_for_key(std::string_view on_screen);
  void show_again_after_stop(bool at_prompt, std::string_view on_screen);
  void show_again_with_line(prompt_row& row, std::string_view on_screen);
  void end_of_input(int error);
  void note_input_fault(int error);

  console_streams streams_;
  fd_output output_;
  fd_source source_;
  line_input input_;
  paced_noise_writer noise_;
  line_editor editor_;  // the line at the prompt, under `full` control
  first_fault faults_;
  bool on_the_typed_row_ = false;  // the cursor is still on the row of the line just read
  job_control jobs_;
};

}  // namespace trevallion
