#include "console/posix/posix_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/posix/console_font.h"
#include "console/posix/key_press.h"
#include "console/posix/screen_escapes.h"
#include "console/shell_texts.h"
#include "console/wipe.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Leaves the typed row as a terminal's echo of Enter would.
constexpr std::string_view next_row = "\n";

constexpr unsigned short usual_rows = 24;

unsigned short terminal_rows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return usual_rows;
  return size.ws_row;
}

erase_at_prompt erase_for(const console_streams& streams) {
  if (streams.screen != screen_control::full) return {};
  return {streams.output_fd, escapes::erase_to_cursor, escapes::erase_row};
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

posix_console::posix_console(console_streams streams)
    : streams_(std::move(streams)),
      output_(streams_.output_fd),
      source_(streams_.input_fd),
      input_(source_),
      noise_(output_, streams_.output_fd,
             streams_.noise == noise_style::raw ? noise_style::ascii : streams_.noise,
             streams_.font_code_points),
      editor_(streams_.noise == noise_style::utf8),
      jobs_(streams_.input_is_terminal ? streams_.input_fd : -1, erase_for(streams_), run_mode()) {}

// Echo off for the whole run: what is typed during a burst, a clear or a
// repaint would stand where nothing can erase it before it scrolls away.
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

// The cursor stays on the typed row until the answer: a burst or a clear
// empties that row, anything else goes below it.
void posix_console::leave_the_typed_row() {
  if (std::exchange(on_the_typed_row_, false)) output_.write(next_row);
}

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw) {
    output_.write(as_chars(noise));
    return;
  }
  on_the_typed_row_ = false;
  if (empty_screen_in_place()) output_.write(escapes::cursor_home);
  // A stop and `fg` hold a burst up as a slow line does, at no cost in pictures.
  job_control::phase burst = jobs_.enter(console_phase::in_burst);
  noise_.show(noise, [&burst] { return burst.continued(); });
}

// What was typed stands between the screen's top and the cursor: a burst
// would scroll it into the history, and GNU screen and tmux move the whole
// screen there at a clear.
bool posix_console::empty_screen_in_place() {
  if (streams_.screen != screen_control::full) return false;
  output_.write(escapes::erase_to_cursor);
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
  // Own settings and stops watched before the prompt shows: a key pressed at
  // once is one key, no stop is missed. The key is read from the terminal:
  // canonical mode gave one line a read, so nothing typed after the exit
  // keyword waits in the line input.
  job_control::phase waiting = jobs_.enter(console_phase::in_pause, terminal_mode::own);
  output_.flush();
  wait_showing_again(waiting, false, on_screen);
  if (int error = wait_for_key_press(streams_.input_fd); error != 0) note_input_fault(error);
}

std::optional<std::size_t> posix_console::read_line(std::span<char> into,
                                                    std::string_view on_screen) {
  // Left running in the background, stop here until in the foreground: the
  // refused screen must not go over the shell's; the clear to come covers it.
  if (typed_at()) jobs_.wait_until_foreground();
  job_control::phase waiting = jobs_.enter(console_phase::writing);
  drain_before_the_prompt();
  waiting.move_to(console_phase::at_prompt);
  output_.flush();
  if (streams_.screen == screen_control::full) return read_edited_line(into, waiting, on_screen);
  wait_showing_again(waiting, true, on_screen);
  std::optional<std::size_t> kept = input_.read_line(into);
  if (!kept) end_of_input(input_.error());
  return kept;
}

// Keys typed while the screen was busy were echoed into the noise or not at
// all, and the clear took them off: dropped, once the line has carried the
// screen out (on a slow line long after), so only what the prompt shows is read.
void posix_console::drain_before_the_prompt() {
  if (!typed_at()) return;
  output_.flush_lines();
  while (tcdrain(streams_.output_fd) != 0 && errno == EINTR) {
  }
  drop_type_ahead();
}

// Key by key, shown on the prompt's row. What came after the line in the same
// read (the rest of a paste) is dropped unseen, as is what the terminal holds
// of it when the next prompt shows.
std::optional<std::size_t> posix_console::read_edited_line(std::span<char> into,
                                                           job_control::phase& waiting,
                                                           std::string_view on_screen) {
  prompt_row row(output_, streams_.output_fd, on_screen);
  std::array<char, 256> keys{};
  for (;;) {
    input_wait why = waiting.wait_for_input();
    if (why == input_wait::resumed) {
      show_again_after_stop(true, on_screen);
      continue;
    }
    if (why == input_wait::resized) {
      show_again_with_line(row, on_screen);
      continue;
    }
    read_result got = source_.read(keys);
    key_effect effect = key_effect::none;
    for (std::size_t at = 0; at < got.count && !ends_the_line(effect); ++at) {
      effect = editor_.take(static_cast<unsigned char>(keys[at]));
      if (effect == key_effect::repaint)
        show_again_with_line(row, on_screen);
      else
        row.show(effect, editor_);
    }
    wipe(keys);
    if (!ends_the_line(effect) && editor_.after_escape() &&
        !more_input_within(escape_sequence_wait))
      editor_.take_escape_alone();
    if (got.count == 0) effect = editor_.input_closed();
    output_.flush();
    if (effect == key_effect::line_done) {
      on_the_typed_row_ = true;
      return editor_.hand_over(into);
    }
    if (effect == key_effect::input_end) {
      editor_.drop();
      wipe(into);
      end_of_input(got.error);
      return std::nullopt;
    }
  }
}

// A key's sequence comes at once, and one split over a slow link trails by
// less than this: an ESC alone for that long is the Escape key.
bool posix_console::more_input_within(std::chrono::milliseconds wait) const {
  pollfd entry{streams_.input_fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(wait.count())) != 0;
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

// Where the terminal echoes the line itself, a resize changes nothing shown.
void posix_console::wait_showing_again(job_control::phase& waiting, bool at_prompt,
                                       std::string_view on_screen) {
  for (;;) {
    input_wait why = waiting.wait_for_input();
    if (why == input_wait::input) return;
    if (why == input_wait::resumed && streams_.screen == screen_control::full)
      show_again_after_stop(at_prompt, on_screen);
  }
}

// The shell's lines stand over the screen; keys typed before it is back were
// echoed where the clear takes them, and the terminal dropped the start of a
// line typed before Ctrl-Z: at the prompt all is dropped. In the pause, a key
// ends the pause whatever stands there.
void posix_console::show_again_after_stop(bool at_prompt, std::string_view on_screen) {
  if (at_prompt) drop_type_ahead();
  clear_screen();
  output_.write(on_screen);
  if (!at_prompt) output_.write(shell_texts::pause_prompt);
  output_.flush();
}

// The whole screen, not the row: a terminal that rewraps for a new width
// (tmux) has moved the start of a wide row above the cursor's.
void posix_console::show_again_with_line(prompt_row& row, std::string_view on_screen) {
  clear_screen();
  output_.write(on_screen);
  row.paint(editor_);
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
