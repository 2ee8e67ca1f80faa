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

/// How far the console controls what its output shows, from none to all.
enum class screen_control {
  /// Output into a pipe or a file: every byte goes out as it is, a clear as
  /// the shell's clear.
  none,
  /// A terminal that takes no escape sequence (TERM=dumb): a clear is as
  /// many line breaks as the terminal is high; nothing is emptied in place
  /// or shown again.
  line_breaks,
  /// A terminal that takes escape sequences, where nobody types (the input
  /// comes from elsewhere): cleared with the shell's clear; nothing typed
  /// stands on it to empty.
  clears,
  /// A terminal that takes escape sequences and that a person types at
  /// (input and output are terminals): emptied in place before a burst, a
  /// clear and a stop at the prompt, and shown again after a stop.
  full,
};

/// How far a console controls its screen, made once from what its streams
/// are: whether input and output are terminals, and whether the output one
/// is dumb (takes no escape sequence).
screen_control screen_control_for(bool input_is_terminal, bool output_is_terminal, bool dumb);

/// The descriptors a console works on, and what is known about them.
struct console_streams {
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  bool input_is_terminal = false;
  /// How far the output is controlled: `none` exactly when it is not a
  /// terminal.
  screen_control screen = screen_control::none;
  /// How noise is shown: `raw` exactly when output is not a terminal.
  noise_style noise = noise_style::raw;
  /// The code points the output terminal's font has glyphs for, where known.
  std::optional<std::vector<char16_t>> font_code_points;
};

/// Standard input, output and error, looked at as they are now: whether
/// each is a terminal, the locale's character set and the terminal's type
/// from the environment, and the font of a Linux virtual console.
console_streams standard_streams();

/// A console on POSIX descriptors: a terminal (an xterm-like, tmux, the
/// Linux console) or a pipe or file.
///
/// On a terminal, noise is shown by a `paced_noise_writer`; elsewhere the
/// exact bytes go out at once. Where a person types at the terminal (input
/// and output both terminals), what was typed before the prompt shows is
/// dropped.
///
/// Under `full` control the terminal is in the program's own settings for
/// the whole run (`own_line_settings`; in the pause `own_settings`), and the
/// caller's again whenever the program stops or ends. The prompt reads the
/// line itself with a `line_editor`, shown on a `prompt_row`, and the cursor
/// stays on that row until the answer. Before noise, before a clear and at
/// a stop at the prompt the screen is emptied in place (`erase_to_cursor`),
/// so that nothing typed can be moved into the terminal's history; an ending
/// signal at the prompt empties its row. The screen is shown again from the
/// loop's `on_screen`: after a stop at the prompt or in the pause, once the
/// program is the terminal's foreground again (or at once where the stop
/// could not happen), with what was typed before it dropped; at the prompt
/// also after a resize and at Ctrl-L, with the line as typed.
///
/// Elsewhere (a pipe, a dumb terminal) the terminal's settings are the
/// program's own only during the pause, and lines are read as the
/// terminal's canonical line gives them.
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
  /// The terminal's settings for the run: the program's own where the
  /// screen is under `full` control, as found elsewhere.
  terminal_mode run_mode() const;
  /// Empties the rows from the top of the screen to the cursor's where the
  /// screen is under `full` control; says whether it did.
  bool empty_screen_in_place();
  void scroll_out_of_sight();
  void leave_the_typed_row();
  /// Drops what was typed and not yet read: the terminal's, what the line
  /// input has read ahead and the line being edited.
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
