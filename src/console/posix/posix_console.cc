#include "console/posix/posix_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/noise_pace.h"
#include "console/posix/console_font.h"
#include "console/posix/key_mode.h"
#include "console/shell_texts.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

void posix_console::write_text(std::string_view text) { output_.write(text); }

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw)
    output_.write(as_chars(noise));
  else
    show_paced(noise);
}

void posix_console::show_paced(std::span<const unsigned char> noise) {
  auto show = [this](std::span<const unsigned char> slice) {
    pictures_.clear();
    picture_table_.append(slice, pictures_);
    output_.write(pictures_);
    output_.flush();
  };
  trevallion::show_paced(noise, show);
}

void posix_console::clear_screen() {
  if (streams_.output_is_terminal && streams_.dumb_terminal)
    scroll_out_of_sight();
  else
    output_.write(shell_texts::clear_sequence);
}

void posix_console::scroll_out_of_sight() {
  constexpr unsigned short usual_rows = 24;
  winsize size{};
  unsigned short rows = ioctl(streams_.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0
                            ? size.ws_row
                            : usual_rows;
  output_.write(std::string(rows, '\n'));
}

void posix_console::pause() {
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
  // The settings change before the prompt shows, so that a key pressed as
  // soon as it is seen is already taken as one key.
  key_mode keys(streams_.input_fd);
  // The key is read from the terminal itself. Nothing typed after the exit
  // keyword waits in the line input's buffer: a terminal in canonical mode
  // hands over one line a read.
  output_.flush();
  if (int error = wait_for_key_press(streams_.input_fd); error != 0) note_input_fault(error);
}

std::optional<std::size_t> posix_console::read_line(std::span<char> into) {
  output_.flush();
  std::optional<std::size_t> kept = input_.read_line(into);
  if (kept) return kept;
  if (input_.error() != 0) note_input_fault(input_.error());
  // Leave the cursor where the shell's prompt belongs.
  if (streams_.output_is_terminal) output_.write("\n");
  return std::nullopt;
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
