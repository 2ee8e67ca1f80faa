#include "console/posix_console.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/key_mode.h"

namespace trevallion {
namespace {

// The console's "cls" empties its whole buffer, so three sequences:
//   ESC [ H    cursor position: to the top left corner
//   ESC [ 2 J  erase in display: the whole screen
//   ESC [ 3 J  erase in display: the saved lines above it, the scrollback
// (an xterm extension that tmux and the Linux console share; a terminal
// without it ignores it).
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

constexpr std::string_view pause_prompt = "Press any key to continue . . . ";

// Noise rushes over a screen at this many bytes a second, as fast as the
// console it imitates could show it, in slices of 1/64 s, each flushed as
// it is due: fast enough to look continuous, slow enough to be seen at all.
constexpr long noise_bytes_per_second = 32768;
constexpr std::size_t noise_slice_size = noise_bytes_per_second / 64;

std::chrono::nanoseconds time_to_show(std::size_t noise_bytes) {
  return std::chrono::nanoseconds(static_cast<long long>(noise_bytes) *
                                  1'000'000'000 / noise_bytes_per_second);
}

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

console_streams standard_streams() {
  console_streams streams;
  streams.input_is_terminal = isatty(streams.input_fd) == 1;
  streams.output_is_terminal = isatty(streams.output_fd) == 1;
  if (streams.output_is_terminal)
    streams.noise = is_utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                   std::getenv("LANG"))
                        ? noise_style::utf8
                        : noise_style::ascii;
  return streams;
}

posix_console::posix_console(console_streams streams)
    : streams_(streams),
      output_(streams.output_fd),
      source_(streams.input_fd),
      input_(source_) {}

void posix_console::write_text(std::string_view text) { output_.write(text); }

void posix_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.noise == noise_style::raw)
    output_.write(as_chars(noise));
  else
    show_paced(noise);
}

void posix_console::show_paced(std::span<const unsigned char> noise) {
  // Each slice is due at a fixed time from the start, so time lost writing
  // one slice is made up by sleeping less before the next.
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t shown = 0; shown < noise.size();) {
    auto slice = noise.subspan(shown, std::min(noise_slice_size, noise.size() - shown));
    pictures_.clear();
    append_noise_pictures(slice, streams_.noise, pictures_);
    output_.write(pictures_);
    output_.flush();
    shown += slice.size();
    std::this_thread::sleep_until(start + time_to_show(shown));
  }
}

void posix_console::clear_screen() { output_.write(clear_sequence); }

void posix_console::pause() {
  output_.write(pause_prompt);
  wait_for_key();
  output_.write("\n");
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
  output_.flush();
  // The key comes from the keyboard, not from what an earlier read may have
  // taken in with its line.
  input_.drop_buffered();
  if (int error = wait_for_key_press(streams_.input_fd); error != 0)
    note_input_fault(error);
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
  if (!fault_) return 0;
  std::string message = "trevallion: ";
  message.append(fault_->what).append(": ").append(std::strerror(fault_->error)).append("\n");
  // Nothing is left to do with a failure to report a failure.
  [[maybe_unused]] ssize_t ignored = ::write(streams_.error_fd, message.data(), message.size());
  return 1;
}

void posix_console::note_output_fault() {
  if (!fault_ && output_.error() != 0)
    fault_ = fault{"cannot write standard output", output_.error()};
}

void posix_console::note_input_fault(int error) {
  note_output_fault();  // it came first, if there was one
  if (!fault_) fault_ = fault{"cannot read standard input", error};
}

}  // namespace trevallion
