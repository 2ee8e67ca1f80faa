/*
 * Plays a console from a string and records what its caller asks of it. Input runs from the string
 * source through the line reader to line reads and the pause, while each request adds to public
 * fields that tests compare. Each request first checks that the last line's buffer is all zeros,
 * so that buffer must stay alive until finish().
 */
#include "fake/fake_console.h"

#include <algorithm>
#include <cstring>

namespace trevallion {

string_source::string_source(std::string input, std::size_t chunk_size, int error)
    : input_(std::move(input)), chunk_size_(chunk_size), error_(error) {}

read_result string_source::read(std::span<char> into) {
  // Ten bytes in chunks of 4 come as 4, 4, 2, then 0 with the error.
  std::size_t count = std::min({into.size(), chunk_size_, input_.size() - taken_});
  if (count == 0) return {0, error_};
  std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(taken_), count, into.begin());
  taken_ += count;
  return {count, 0};
}

fake_console::fake_console(std::string input, std::size_t chunk_size, int read_error)
    : source_(std::move(input), chunk_size, read_error), input_(source_) {}

void fake_console::check_line_wiped() {
  if (std::any_of(last_line_.begin(), last_line_.end(), [](char c) { return c != '\0'; }))
    line_outlived_its_read = true;
}

void fake_console::write_text(std::string_view text) {
  check_line_wiped();
  transcript += text;
}

void fake_console::write_noise(std::span<const unsigned char> bytes) {
  check_line_wiped();
  transcript += "<noise " + std::to_string(bytes.size()) + ">";
  noise_bytes += bytes.size();
  // memchr, not a loop of our own: a fuzzing build traces every comparison
  // made in our code, and this one is made for every byte.
  for (int outside : {0, 255})
    if (!bytes.empty() && std::memchr(bytes.data(), outside, bytes.size()) != nullptr)
      noise_out_of_range = true;
  if (keep_noise) noise.insert(noise.end(), bytes.begin(), bytes.end());
}

void fake_console::clear_screen() {
  check_line_wiped();
  transcript += "<clear>";
}

void fake_console::pause(std::string_view on_screen) {
  check_line_wiped();
  screens_handed.emplace_back(on_screen);
  transcript += "<pause>";
  // Input that merely ended is no failure; only a non-zero error makes finish() return 1.
  if (!input_.skip_byte() && input_.error() != 0) read_failed_ = true;
}

std::optional<std::size_t> fake_console::read_line(std::span<char> into,
                                                   std::string_view on_screen) {
  // Must come before the read, which may refill the same buffer and hide what was left.
  check_line_wiped();
  screens_handed.emplace_back(on_screen);
  std::optional<std::size_t> kept = input_.read_line(into);
  // Views the whole buffer, so bytes beyond the kept ones must be zero too.
  last_line_ = into;
  if (kept) lines_read.emplace_back(into.data(), *kept);
  if (!kept && input_.error() != 0) read_failed_ = true;
  return kept;
}

int fake_console::finish() {
  check_line_wiped();
  // Drops the view, as the caller's buffer may go away after this.
  last_line_ = {};
  transcript += "<finish>";
  return read_failed_ ? 1 : 0;
}

}  // namespace trevallion
