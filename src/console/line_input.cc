#include "console/line_input.h"

#include <algorithm>
#include <string_view>

namespace trevallion {
namespace {

constexpr std::size_t buffer_size = std::size_t{64} * 1024;

// Keeps the first bytes of a line of `length` bytes, of which `into` already
// holds the first min(length, into.size()), and blanks the rest of `into` so
// that nothing of an earlier, longer line survives there.
std::size_t keep(std::span<char> into, std::size_t length) {
  std::size_t kept = std::min(length, into.size());
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(kept), into.end(), '\0');
  return kept;
}

}  // namespace

line_input::line_input(byte_source& source) : source_(source), buffer_(buffer_size) {}

std::optional<std::size_t> line_input::read_line(std::span<char> into) {
  std::size_t length = 0;  // bytes of the line so far, however many are kept
  char last = '\0';        // the last of them
  for (;;) {
    if (begin_ == end_ && !refill()) {
      if (error_ != 0 || length == 0) {
        keep(into, 0);
        return std::nullopt;
      }
      return keep(into, length);
    }
    std::string_view pending(buffer_.data() + begin_, end_ - begin_);
    std::size_t newline = pending.find('\n');
    std::string_view part = pending.substr(0, newline);
    if (length < into.size()) {
      std::size_t room = into.size() - length;
      std::copy_n(part.begin(), std::min(room, part.size()),
                  into.begin() + static_cast<std::ptrdiff_t>(length));
    }
    length += part.size();
    if (!part.empty()) last = part.back();
    begin_ += part.size();
    if (newline != std::string_view::npos) {
      ++begin_;
      // A kept "\r" lies beyond the shortened length, so keep() blanks it.
      if (last == '\r') --length;
      return keep(into, length);
    }
  }
}

bool line_input::skip_byte() {
  if (begin_ == end_ && !refill()) return false;
  ++begin_;
  return true;
}

bool line_input::refill() {
  // What was typed is wiped as soon as it has been taken, not left lying in
  // the buffer until a later read happens to cover it.
  std::fill_n(buffer_.begin(), end_, '\0');
  begin_ = end_ = 0;
  read_result got = source_.read(buffer_);
  error_ = got.error;
  end_ = got.count;
  return got.count > 0;
}

}  // namespace trevallion
