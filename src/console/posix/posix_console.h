#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/first_fault.h"
#include "console/line_input.h"
#include "console/noise_pictures.h"
#include "console/posix/resume_watch.h"
#include "console/posix/stream_io.h"

namespace trevallion {

/// The descriptors a console works on, and what is known about them.
struct console_streams {
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  /// How noise is shown: `raw` exactly when output is not a terminal.
  noise_style noise = noise_style::raw;
  /// The code points the output terminal's font can draw, where known.
  std::optional<std::vector<char16_t>> font_code_points;
  /// An output terminal that takes no escape sequence (TERM=dumb).
  bool dumb_terminal = false;
};

/// Standard input, output and error, looked at as they are now: whether
/// each is a terminal, the locale's character set and the terminal's type
/// from the environment, and the font of a Linux virtual console.
console_streams standard_streams();

/// A console on POSIX descriptors: a terminal (an xterm-like, tmux, the
/// Linux console) or a pipe or file.
///
/// On a terminal, noise rushes over the screen at a fixed pace, as pictures
/// that can neither change the terminal's state nor make it answer, and
/// rings the bell at most once; on a line slower than the pace, only what
/// the line can carry in the burst's time. Elsewhere the exact bytes go out
/// at once.
/// Where a person types at the terminal the program draws on (input and
/// output both terminals), what was typed before the prompt shows is dropped,
/// and before noise and before a clear the screen is emptied in place, from
/// its top to the cursor's row, so that nothing typed on it can be moved into
/// the terminal's history; except on a dumb terminal, which takes no escape
/// sequence. The terminal's settings are changed only during the pause, and
/// put back after it.
/// There too, except on a dumb terminal, a program stopped at the prompt or
/// in the pause (Ctrl-Z) draws its screen again from a clear when it is the
/// terminal's foreground again (`fg`, not `bg`): its own texts as it wrote
/// them since the last clear, as the loop hands them to each wait (with the
/// keyword the pause answers where it was typed), and the pause's prompt. Keys typed at the prompt
/// before the screen is back are dropped, as the clear took them off the screen.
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
  bool typing_at_the_screen() const;
  void show_paced(std::span<const unsigned char> noise);
  /// A person types at a terminal that takes escape sequences: its screen
  /// is emptied in place before a burst and a clear, and drawn again after
  /// a stop.
  bool controls_the_screen() const;
  /// Empties the rows from the top of the screen to the cursor's where
  /// `controls_the_screen()`; says whether it did.
  bool empty_screen_in_place();
  /// Drops what was typed and not yet read: the terminal's and what the
  /// line input has read ahead.
  void drop_type_ahead();
  void scroll_out_of_sight();
  void wait_for_key(std::string_view on_screen);
  void wait_drawing_again(resume_watch& watch, bool at_prompt, std::string_view on_screen);
  void draw_again(bool at_prompt, std::string_view on_screen);
  void note_output_fault();
  void note_input_fault(int error);

  console_streams streams_;
  fd_output output_;
  fd_source source_;
  line_input input_;
  noise_picture_table picture_table_;
  std::string pictures_;  // kept to spare an allocation per slice of noise
  first_fault faults_;
};

}  // namespace trevallion
