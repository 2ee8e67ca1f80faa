// The console on POSIX descriptors. Where a person types at a terminal
// (input and output both terminals) that takes escape sequences, the
// terminal is in the program's own settings for the whole run (nothing
// echoed, every key handed over as it comes), and:
//   write_text    writes the text as it stands, below the line just read;
//   write_noise   empties the screen in place, the row the line was typed on
//                 first, then draws the noise from the top left corner as
//                 pictures, paced, ringing the bell once at most;
//   clear_screen  empties the screen in place, then writes the shell's clear;
//   read_line     drops what was typed before the prompt showed, then reads
//                 the line key by key and draws it on the prompt's row;
//   pause         reads one key.
// Through a pipe or into a file every call writes the same bytes as ever
// (the noise raw, the clear as the shell's clear) and the pause takes one
// byte. On a dumb terminal nothing is emptied, and a clear is line breaks.
#include "console/posix/posix_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/noise_pace.h"
#include "console/posix/console_font.h"
#include "console/posix/key_press.h"
#include "console/shell_texts.h"
#include "console/wipe.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Erase in line, the cursor's whole row, then erase in display from the top
// to the cursor: every row that can hold what was typed. Neither moves
// anything into a terminal's history, as an erase of the whole screen, or
// one from the home position, may (GNU screen, tmux). The cursor's row, where
// the line was typed, goes first: a multiplexer that turns an erase above
// into a scroll of the rows down to the cursor's (tmux drawing on its own
// terminal's main screen, as byobu runs it) then scrolls only rows that never
// held anything typed into that terminal's history.
constexpr std::string_view erase_to_cursor = "\x1b[2K\x1b[1J";
// Carriage return: the cursor to the start of its row.
constexpr std::string_view row_start = "\r";
// Carriage return, then erase in line: the prompt's row emptied, with the
// cursor at its start, where the shell's prompt comes after an ending signal.
constexpr std::string_view empty_row = "\r\x1b[2K";
// Erase in line from the cursor to the end of the row.
constexpr std::string_view erase_rest_of_row = "\x1b[K";
// Where the row the line was typed on is left for what comes after it, as
// a terminal's echo of Enter moves on: a line break, as the loop's texts
// write it, through the terminal's own output settings.
constexpr std::string_view next_row = "\n";
// Cursor position, with no argument: the top left corner, where the burst
// starts on the emptied screen.
constexpr std::string_view cursor_home = "\x1b[H";

constexpr unsigned short usual_rows = 24;
constexpr unsigned short usual_columns = 80;

unsigned short terminal_rows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return usual_rows;
  return size.ws_row;
}

unsigned short terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return usual_columns;
  return size.ws_col;
}

// The row the prompt stands on: what the loop wrote after its last line
// break, which the line is typed after.
std::string_view prompt_row(std::string_view on_screen) {
  std::size_t line_break = on_screen.rfind('\n');
  return line_break == std::string_view::npos ? on_screen : on_screen.substr(line_break + 1);
}

// How many bytes written to terminal `fd` the kernel still holds for it:
// a serial port's output queue. A pseudo-terminal's is always empty.
std::size_t queued_output(int fd) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

// Whether terminal `fd` is a pseudo-terminal, which hands what is written to
// its reader at once and never holds an output queue. On Linux its devices
// are those of the eight majors from 136 (the kernel's list of devices).
bool is_pseudo_terminal(int fd) {
#ifdef __linux__
  constexpr unsigned first_major = 136, last_major = 143;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  unsigned device_major = major(status.st_rdev);
  return device_major >= first_major && device_major <= last_major;
#else
  (void)fd;
  return false;
#endif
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

// What the handlers write at the prompt: only where the screen is under
// full control.
erase_on_stop erase_for(const console_streams& streams) {
  if (streams.screen != screen_control::full) return {};
  return {streams.output_fd, erase_to_cursor, empty_row};
}

}  // namespace

posix_console::posix_console(console_streams streams)
    : streams_(std::move(streams)),
      output_(streams_.output_fd),
      source_(streams_.input_fd),
      input_(source_),
      picture_table_(streams_.noise == noise_style::raw ? noise_style::ascii : streams_.noise,
                     streams_.font_code_points),
      editor_(streams_.noise == noise_style::utf8),
      jobs_(streams_.input_is_terminal ? streams_.input_fd : -1, erase_for(streams_)),
      whole_run_(jobs_.enter(console_phase::writing, run_mode())) {}

// Where the program reads the line itself, the kernel echoes nothing for
// the whole run: what is typed during a burst, a clear or a redraw would
// otherwise stand where no one can erase it before it scrolls away.
terminal_mode posix_console::run_mode() const {
  return streams_.screen == screen_control::full ? terminal_mode::own_line
                                                 : terminal_mode::as_found;
}

bool posix_console::typed_at() const {
  return streams_.input_is_terminal && streams_.screen != screen_control::none;
}

void posix_console::write_text(std::string_view text) {
  leave_the_typed_row();
  output_.write(text);
}

// The cursor stays on the row a line was typed on until the answer comes:
// a burst or a clear empties that row first, and anything else goes below.
void posix_console::leave_the_typed_row() {
  if (std::exchange(on_the_typed_row_, false)) output_.write(next_row);
}

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw) {
    output_.write(as_chars(noise));
    return;
  }
  on_the_typed_row_ = false;
  if (empty_screen_in_place()) output_.write(cursor_home);
  show_paced(noise);
}

void posix_console::show_paced(std::span<const unsigned char> noise) {
  bool rung = false;
  // A stop and `fg` hold a burst up as a slow line does; only the line's
  // delay costs it pictures.
  job_control::phase burst = jobs_.enter(console_phase::in_burst, run_mode());
  noise_line line{
      .show =
          [this, &rung](std::span<const unsigned char> slice) {
            pictures_.clear();
            picture_table_.append(slice, pictures_);
            keep_first_bell(pictures_, rung);
            output_.write(pictures_);
            output_.flush();
          },
      .was_stopped = [&burst] { return burst.continued(); },
  };
  // Asked before every slice: not where the answer is always 0.
  if (!is_pseudo_terminal(streams_.output_fd))
    line.queued = [this] { return queued_output(streams_.output_fd); };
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
  on_the_typed_row_ = false;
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
  leave_the_typed_row();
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
  job_control::phase waiting = jobs_.enter(console_phase::at_prompt, run_mode());
  show_the_prompt_alone();
  if (streams_.screen == screen_control::full) return read_edited_line(into, waiting, on_screen);
  wait_drawing_again(waiting, true, on_screen);
  std::optional<std::size_t> kept = input_.read_line(into);
  if (!kept) end_of_input(input_.error());
  return kept;
}

// The line read key by key, as the terminal hands each over, and drawn on
// the prompt's row as it stands: its end, where it is longer than the row
// has room for, so that nothing typed ever wraps or scrolls. Whatever came
// in the same read after the line ends (the rest of a paste) is dropped
// unseen, as is what the terminal holds of it when the next prompt shows.
std::optional<std::size_t> posix_console::read_edited_line(std::span<char> into,
                                                           job_control::phase& waiting,
                                                           std::string_view on_screen) {
  std::string_view prompt = prompt_row(on_screen);
  std::array<char, 256> keys{};
  for (;;) {
    input_wait why = waiting.wait_for_input();
    if (why == input_wait::resumed) {
      draw_again(true, on_screen);
      continue;
    }
    if (why == input_wait::resized) {
      draw_again_for_new_size(prompt, on_screen);
      continue;
    }
    read_result got = source_.read(keys);
    std::optional<line_end> end;
    for (std::size_t at = 0; at < got.count && !end; ++at)
      end = echo(editor_.take(static_cast<unsigned char>(keys[at])), prompt);
    wipe(keys);
    if (!end && editor_.after_escape() && !more_input_within(escape_sequence_wait))
      editor_.take_escape_alone();
    // A terminal that hangs up ends input; a line typed so far counts, as
    // in a canonical line.
    if (got.count == 0) end = editor_.empty() ? line_end::input_ended : line_end::line_typed;
    output_.flush();
    if (!end) continue;
    if (*end == line_end::line_typed) {
      on_the_typed_row_ = true;
      return editor_.hand_over(into);
    }
    editor_.drop();
    wipe(into);
    end_of_input(got.error);
    return std::nullopt;
  }
}

// Whether input comes within `wait`. A key that sends a sequence sends it
// at once, and the bytes of one that came apart over a slow link trail by
// less: an ESC with nothing after it for that long is the Escape key alone.
bool posix_console::more_input_within(std::chrono::milliseconds wait) const {
  pollfd entry{streams_.input_fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(wait.count())) != 0;
}

// Draws what a key changed on the prompt's row, and tells whether it ended
// the line or the input.
std::optional<posix_console::line_end> posix_console::echo(key_effect effect,
                                                           std::string_view prompt) {
  switch (effect) {
    case key_effect::none:
      return std::nullopt;
    case key_effect::appended:
      // A character more at the end of a line that still fits: written as
      // it is, after what the row shows.
      if (editor_.width() <= room_after(prompt)) {
        output_.write(editor_.last_character());
        return std::nullopt;
      }
      draw_row(prompt);
      return std::nullopt;
    case key_effect::changed:
      draw_row(prompt);
      return std::nullopt;
    case key_effect::line_done:
      return line_end::line_typed;
    case key_effect::input_end:
      return line_end::input_ended;
  }
  return std::nullopt;
}

// The room after the prompt: to the row's end, less the column the cursor
// stands in after the line, so that the row is never filled to its last
// column, where a terminal would wrap at the next character. The loop's
// prompt is ASCII: a column a byte.
int posix_console::room_after(std::string_view prompt) const {
  return static_cast<int>(terminal_columns(streams_.output_fd)) - static_cast<int>(prompt.size()) -
         1;
}

void posix_console::draw_row(std::string_view prompt) {
  output_.write(row_start);
  output_.write(prompt);
  output_.write(editor_.shown_end(room_after(prompt)));
  output_.write(erase_rest_of_row);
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

void posix_console::end_of_input(int error) {
  if (error != 0) note_input_fault(error);
  // Leave the cursor where the shell's prompt belongs.
  if (streams_.screen != screen_control::none) output_.write("\n");
}

void posix_console::drop_type_ahead() {
  tcflush(streams_.input_fd, TCIFLUSH);
  input_.drop_buffered();
  editor_.drop();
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

// A terminal that wraps its rows again for a new width (tmux) has moved the
// start of a row wider than the new one onto rows above the cursor's, where
// drawing the prompt's row again would not reach: the screen is emptied in
// place and drawn again, the line as the prompt's row now has room for it.
void posix_console::draw_again_for_new_size(std::string_view prompt, std::string_view on_screen) {
  clear_screen();
  output_.write(on_screen);
  draw_row(prompt);
  output_.flush();
}

int posix_console::finish() {
  leave_the_typed_row();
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
