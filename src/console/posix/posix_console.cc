// The console on POSIX descriptors. Where a person types at a terminal
// (input and output both terminals) that takes escape sequences:
//   write_text    writes the text as it stands;
//   write_noise   empties the screen in place, rows that hold what was typed
//                 included, then draws the noise from the top left corner as
//                 pictures, paced, ringing the bell once at most;
//   clear_screen  empties the screen in place, then writes the shell's clear;
//   read_line     drops what was typed before the prompt showed, then reads;
//   pause         reads one key, with the terminal's settings changed for it.
// Through a pipe or into a file every call writes the same bytes as ever
// (the noise raw, the clear as the shell's clear) and the pause takes one
// byte. On a dumb terminal nothing is emptied, and a clear is line breaks.
#include "console/posix/posix_console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/noise_pace.h"
#include "console/posix/console_font.h"
#include "console/posix/key_press.h"
#include "console/shell_texts.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Erase in display from the top to the cursor, then the cursor's whole row:
// every row that can hold what was typed, however the terminal's echo laid
// it out (wrapped, reprinted, tabbed, wide, on a window since resized).
// Neither sequence moves anything into a terminal's history, as an erase of
// the whole screen, or one from the home position, may (GNU screen, tmux).
constexpr std::string_view erase_to_cursor = "\x1b[1J\x1b[2K";
// Cursor position, with no argument: the top left corner, where the burst
// starts on the emptied screen.
constexpr std::string_view cursor_home = "\x1b[H";

constexpr unsigned short usual_rows = 24;

unsigned short terminal_rows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return usual_rows;
  return size.ws_row;
}

// How many bytes written to terminal `fd` the kernel still holds for it:
// a serial port's output queue. A pseudo-terminal's is always empty.
std::size_t queued_output(int fd) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

}  // namespace

screen_control screen_control_for(bool input_is_terminal, bool output_is_terminal, bool dumb) {
  if (!output_is_terminal) return screen_control::none;
  if (dumb) return screen_control::line_breaks;
  return input_is_terminal ? screen_control::full : screen_control::clears;
}

console_streams standard_streams() {
  console_streams streams;
  streams.input_is_terminal = isatty(streams.input_fd) == 1;
  bool output_is_terminal = isatty(streams.output_fd) == 1;
  const char* term = std::getenv("TERM");
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  streams.screen = screen_control_for(streams.input_is_terminal, output_is_terminal, dumb);
  if (!output_is_terminal) return streams;
  streams.noise =
      is_utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))
          ? noise_style::utf8
          : noise_style::ascii;
  if (streams.noise == noise_style::utf8)
    streams.font_code_points = console_font_code_points(streams.output_fd);
  return streams;
}

namespace {

// What the stop handler writes at the prompt: only where the screen is
// under full control.
erase_on_stop erase_for(const console_streams& streams) {
  if (streams.screen != screen_control::full) return {};
  return {streams.output_fd, erase_to_cursor};
}

}  // namespace

posix_console::posix_console(console_streams streams)
    : streams_(std::move(streams)),
      output_(streams_.output_fd),
      source_(streams_.input_fd),
      input_(source_),
      picture_table_(streams_.noise == noise_style::raw ? noise_style::ascii : streams_.noise,
                     streams_.font_code_points),
      jobs_(streams_.input_is_terminal ? streams_.input_fd : -1, erase_for(streams_)) {}

bool posix_console::typed_at() const {
  return streams_.input_is_terminal && streams_.screen != screen_control::none;
}

void posix_console::write_text(std::string_view text) { output_.write(text); }

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw) {
    output_.write(as_chars(noise));
    return;
  }
  if (empty_screen_in_place()) output_.write(cursor_home);
  show_paced(noise);
}

void posix_console::show_paced(std::span<const unsigned char> noise) {
  bool rung = false;
  // A stop and `fg` hold a burst up as a slow line does; only the line's
  // delay costs it pictures.
  job_control::phase burst = jobs_.enter(console_phase::in_burst);
  noise_line line{
      .show =
          [this, &rung](std::span<const unsigned char> slice) {
            pictures_.clear();
            picture_table_.append(slice, pictures_);
            keep_first_bell(pictures_, rung);
            output_.write(pictures_);
            output_.flush();
          },
      .queued = [this] { return queued_output(streams_.output_fd); },
      .was_stopped = [&burst] { return burst.continued(); },
  };
  trevallion::show_paced(noise, line);
}

// What the terminal echoed stands somewhere between the top of the screen
// and the cursor: the line just read, and whatever else was typed since the
// last clear. A burst would scroll it into the terminal's history, and
// GNU screen and tmux move the whole screen there at a clear; neither
// history is emptied by every terminal's clear.
bool posix_console::empty_screen_in_place() {
  if (streams_.screen != screen_control::full) return false;
  output_.write(erase_to_cursor);
  return true;
}

void posix_console::clear_screen() {
  if (streams_.screen == screen_control::line_breaks) {
    scroll_out_of_sight();
    return;
  }
  empty_screen_in_place();
  output_.write(shell_texts::clear_sequence);
}

void posix_console::scroll_out_of_sight() {
  output_.write(std::string(terminal_rows(streams_.output_fd), '\n'));
}

void posix_console::pause(std::string_view on_screen) {
  output_.write(shell_texts::pause_prompt);
  wait_for_key(on_screen);
  output_.write(shell_texts::pause_end);
}

void posix_console::wait_for_key(std::string_view on_screen) {
  if (!streams_.input_is_terminal) {
    output_.flush();
    if (!input_.skip_byte() && input_.error() != 0) note_input_fault(input_.error());
    return;
  }
  // The program's own settings before the prompt shows, so that a key
  // pressed as soon as it is seen is already taken as one key; stops are
  // watched from then on, so that none after it is missed.
  job_control::phase waiting = jobs_.enter(console_phase::in_pause, terminal_mode::own);
  // The key is read from the terminal itself. Nothing typed after the exit
  // keyword waits in the line input's buffer: a terminal in canonical mode
  // hands over one line a read.
  output_.flush();
  wait_drawing_again(waiting, false, on_screen);
  if (int error = wait_for_key_press(streams_.input_fd); error != 0) note_input_fault(error);
}

std::optional<std::size_t> posix_console::read_line(std::span<char> into,
                                                    std::string_view on_screen) {
  // Left running in the background, the program stops here until it is the
  // terminal's foreground: what it has still to write (the refused screen)
  // must not go over the shell's. Nothing is drawn again after such a stop:
  // the clear to come covers the shell's lines.
  if (typed_at()) jobs_.wait_until_foreground();
  job_control::phase waiting = jobs_.enter(console_phase::at_prompt);
  show_the_prompt_alone();
  wait_drawing_again(waiting, true, on_screen);
  std::optional<std::size_t> kept = input_.read_line(into);
  if (!kept) end_of_input();
  return kept;
}

// Keys typed while the screen was busy were echoed where no one could tell
// them from the noise, and the clear took them off the screen: what is read
// must be only what the prompt shows. So they are dropped once the line has
// carried the screen above the prompt, which on a slow line is long after it
// was written, and before the prompt itself goes out, after which a key may
// come as soon as it shows.
void posix_console::show_the_prompt_alone() {
  if (typed_at()) {
    output_.flush_lines();
    while (tcdrain(streams_.output_fd) != 0 && errno == EINTR) {
    }
    drop_type_ahead();
  }
  output_.flush();
}

void posix_console::end_of_input() {
  if (input_.error() != 0) note_input_fault(input_.error());
  // Leave the cursor where the shell's prompt belongs.
  if (streams_.screen != screen_control::none) output_.write("\n");
}

void posix_console::drop_type_ahead() {
  tcflush(streams_.input_fd, TCIFLUSH);
  input_.drop_buffered();
}

// Stopped, the program left the terminal to the shell, whose lines now
// stand over the screen: shown again, it tells what the program waits for.
// Where the stop could not happen, the screen the stop emptied is drawn
// again at once. A resize changes nothing the program draws: the terminal's
// echo holds the prompt's row.
void posix_console::wait_drawing_again(job_control::phase& waiting, bool at_prompt,
                                       std::string_view on_screen) {
  for (;;) {
    input_wait why = waiting.wait_for_input();
    if (why == input_wait::input) return;
    if (why == input_wait::resumed && streams_.screen == screen_control::full)
      draw_again(at_prompt, on_screen);
  }
}

void posix_console::draw_again(bool at_prompt, std::string_view on_screen) {
  // Keys typed before the screen is back (with `fg`, in the same breath)
  // were echoed where the clear takes them away, and what is read must be
  // only what the screen shows; the start of a line typed before Ctrl-Z the
  // terminal dropped itself. A key pressed in the pause is left alone: it
  // ends the pause whatever stands there.
  if (at_prompt) drop_type_ahead();
  // Cleared as for any screen; then what stood on it stands there again.
  clear_screen();
  output_.write(on_screen);
  if (!at_prompt) output_.write(shell_texts::pause_prompt);
  output_.flush();
}

int posix_console::finish() {
  output_.flush();
  return faults_.finish(
      output_.error(),
      // strerror's buffer is shared between threads; the program has one.
      [](int error) { return std::string(std::strerror(error)); },  // NOLINT(concurrency-mt-unsafe)
      [this](std::string_view line) {
        // Nothing is left to do with a failure to report a failure.
        [[maybe_unused]] ssize_t ignored = ::write(streams_.error_fd, line.data(), line.size());
      });
}

void posix_console::note_input_fault(int error) {
  faults_.note_input_after_output(output_.error(), error);
}

}  // namespace trevallion
