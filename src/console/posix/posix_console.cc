#include "console/posix/posix_console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/noise_pace.h"
#include "console/posix/console_font.h"
#include "console/posix/key_mode.h"
#include "console/shell_texts.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Cursor up one row, then erase that whole row: what a typed line is wiped
// off the screen with. Neither puts anything into a terminal's history, as
// a clear may.
constexpr std::string_view cursor_up = "\x1b[A";
constexpr std::string_view erase_row = "\x1b[2K";

constexpr unsigned short usual_rows = 24;
constexpr unsigned short usual_columns = 80;

winsize terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = {};
  if (size.ws_row == 0) size.ws_row = usual_rows;
  if (size.ws_col == 0) size.ws_col = usual_columns;
  return size;
}

// The column the terminal's echo of `typed` leaves the cursor in, from
// column `column` on, as if the row had no end. A control character echoes
// as two (^C), a tab goes to the next multiple of 8, the lead byte of a
// character of three or four bytes counts two, since it may be a wide one,
// and the rest of a character none. Over rather than under: a row erased
// too many is one the clear empties anyway.
std::size_t echoed_column(std::size_t column, std::string_view typed) {
  constexpr std::size_t tab_stop = 8;
  for (char c : typed) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\t')
      column += tab_stop - column % tab_stop;
    else if (byte < 0x20 || byte == 0x7F || byte >= 0xE0)
      column += 2;
    else if (byte < 0x80 || byte >= 0xC0)
      column += 1;
  }
  return column;
}

}  // namespace

console_streams standard_streams() {
  console_streams streams;
  streams.input_is_terminal = isatty(streams.input_fd) == 1;
  streams.output_is_terminal = isatty(streams.output_fd) == 1;
  if (!streams.output_is_terminal) return streams;
  streams.noise =
      is_utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))
          ? noise_style::utf8
          : noise_style::ascii;
  if (streams.noise == noise_style::utf8)
    streams.font_code_points = console_font_code_points(streams.output_fd);
  const char* term = std::getenv("TERM");
  streams.dumb_terminal = term != nullptr && std::string_view(term) == "dumb";
  return streams;
}

posix_console::posix_console(console_streams streams)
    : streams_(std::move(streams)),
      output_(streams_.output_fd),
      source_(streams_.input_fd),
      input_(source_),
      picture_table_(streams_.noise == noise_style::raw ? noise_style::ascii : streams_.noise,
                     streams_.font_code_points) {}

bool posix_console::typing_at_the_screen() const {
  return streams_.input_is_terminal && streams_.output_is_terminal;
}

void posix_console::write_text(std::string_view text) {
  std::size_t line_break = text.rfind('\n');
  column_ =
      line_break == std::string_view::npos ? column_ + text.size() : text.size() - line_break - 1;
  shown_.wrote(text);
  output_.write(text);
}

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw) {
    output_.write(as_chars(noise));
    return;
  }
  erase_typed_rows();
  show_paced(noise);
}

void posix_console::show_paced(std::span<const unsigned char> noise) {
  bool rung = false;
  auto show = [this, &rung](std::span<const unsigned char> slice) {
    pictures_.clear();
    picture_table_.append(slice, pictures_);
    keep_first_bell(pictures_, rung);
    output_.write(pictures_);
    output_.flush();
  };
  trevallion::show_paced(noise, show);
}

// The terminal echoed the line that the noise answers below the prompt,
// over as many rows as it took. The noise would scroll them into the
// terminal's history, which a clear does not reach in every terminal
// (urxvt, GNU screen, Emacs' and Vim's terminals): they are emptied first.
void posix_console::erase_typed_rows() {
  std::size_t rows = std::exchange(typed_rows_, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    output_.write(cursor_up);
    output_.write(erase_row);
  }
}

void posix_console::clear_screen() {
  shown_.cleared();
  typed_rows_ = 0;
  column_ = 0;
  if (streams_.output_is_terminal && streams_.dumb_terminal)
    scroll_out_of_sight();
  else
    output_.write(shell_texts::clear_sequence);
}

void posix_console::scroll_out_of_sight() {
  output_.write(std::string(terminal_size(streams_.output_fd).ws_row, '\n'));
}

void posix_console::pause(std::string_view keyword) {
  shown_.understood(keyword);
  shown_.wrote(shell_texts::pause_prompt);
  output_.write(shell_texts::pause_prompt);
  wait_for_key();
  output_.write(shell_texts::pause_end);
}

void posix_console::wait_for_key() {
  if (!streams_.input_is_terminal) {
    output_.flush();
    if (!input_.skip_byte() && input_.error() != 0) note_input_fault(input_.error());
    return;
  }
  // Watched from before the prompt shows, so that no stop after it is
  // missed; key mode notes the continuing for the watch.
  std::optional<resume_watch> watch;
  if (draws_again_on_resume()) watch.emplace();
  // The settings change before the prompt shows, so that a key pressed as
  // soon as it is seen is already taken as one key.
  key_mode keys(streams_.input_fd);
  // The key is read from the terminal itself. Nothing typed after the exit
  // keyword waits in the line input's buffer: a terminal in canonical mode
  // hands over one line a read.
  output_.flush();
  if (watch) wait_drawing_again(*watch, false);
  if (int error = wait_for_key_press(streams_.input_fd); error != 0) note_input_fault(error);
}

std::optional<std::size_t> posix_console::read_line(std::span<char> into) {
  std::optional<resume_watch> watch;
  if (draws_again_on_resume()) watch.emplace();
  // Keys typed while the screen was busy were echoed where no one could
  // tell them from the noise, and the clear took them off the screen: what
  // is read must be only what the prompt shows.
  if (typing_at_the_screen()) tcflush(streams_.input_fd, TCIFLUSH);
  output_.flush();
  if (watch) wait_drawing_again(*watch, true);
  std::optional<std::size_t> kept = input_.read_line(into);
  if (kept) {
    shown_.line_typed();
    note_typed_rows(std::string_view(into.data(), *kept));
    return kept;
  }
  if (input_.error() != 0) note_input_fault(input_.error());
  // Leave the cursor where the shell's prompt belongs.
  if (streams_.output_is_terminal) output_.write("\n");
  return std::nullopt;
}

void posix_console::note_typed_rows(std::string_view kept) {
  typed_rows_ = 0;
  if (!typing_at_the_screen() || streams_.dumb_terminal) return;
  // What was typed beyond the kept bytes is counted a column a byte.
  std::size_t end = echoed_column(column_, kept) + (input_.last_length() - kept.size());
  std::size_t width = terminal_size(streams_.output_fd).ws_col;
  typed_rows_ = std::max<std::size_t>(1, (end + width - 1) / width);
}

bool posix_console::draws_again_on_resume() const {
  return typing_at_the_screen() && !streams_.dumb_terminal;
}

// Stopped, the program left the terminal to the shell, whose lines now
// stand over the screen: shown again, it tells what the program waits for.
void posix_console::wait_drawing_again(resume_watch& watch, bool at_prompt) {
  while (watch.wait_for_input(streams_.input_fd) == input_wait::resumed) draw_again(at_prompt);
}

void posix_console::draw_again(bool at_prompt) {
  // Keys typed before the screen is back (with `fg`, in the same breath)
  // were echoed where the clear takes them away, and what is read must be
  // only what the screen shows; the start of a line typed before Ctrl-Z the
  // terminal dropped itself. A key pressed in the pause is left alone: it
  // ends the pause whatever stands there.
  if (at_prompt) tcflush(streams_.input_fd, TCIFLUSH);
  // Cleared as for any screen; then what stood on it stands there again.
  screen_record shown = shown_;
  std::size_t column = column_;
  clear_screen();
  output_.write(shown.drawn());
  shown_ = std::move(shown);
  column_ = column;
  output_.flush();
}

int posix_console::finish() {
  output_.flush();
  note_output_fault();
  if (!faults_.noted()) return 0;
  // strerror's buffer is shared between threads; the program has one.
  std::string message =
      faults_.message(std::strerror(faults_.error()));  // NOLINT(concurrency-mt-unsafe)
  // Nothing is left to do with a failure to report a failure.
  [[maybe_unused]] ssize_t ignored = ::write(streams_.error_fd, message.data(), message.size());
  return 1;
}

void posix_console::note_output_fault() { faults_.note_output(output_.error()); }

void posix_console::note_input_fault(int error) {
  note_output_fault();  // it came first, if there was one
  faults_.note_input(error);
}

}  // namespace trevallion
