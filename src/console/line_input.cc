#include "console/line_input.h"

#include <algorithm>
#include <string_view>

#include "console/wipe.h"

namespace trevallion {
namespace {

constexpr std::size_t buffer_size = std::size_t{64} * 1024;

// Blanks `into` past the kept bytes: nothing of an earlier, longer line, nor
// a kept "\r", survives there.
std::size_t keep(std::span<char> into, std::size_t length) {
  std::size_t kept = std::min(length, into.size());
  wipe(into.subspan(kept));
  return kept;
}

}  // namespace

line_input::line_input(byte_source& source) : source_(source), buffer_(buffer_size) {}

// Lines typed ahead and never asked for are secrets too.
line_input::~line_input() { wipe(buffer_); }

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
    bool ended = newline != std::string_view::npos;
    take(part.size() + (ended ? 1 : 0));
    if (ended) {
      // A kept "\r" lies beyond the shortened length, so keep() blanks it.
      if (last == '\r') --length;
      return keep(into, length);
    }
  }
}

bool line_input::skip_byte() {
  if (begin_ == end_ && !refill()) return false;
  take(1);
  return true;
}

void line_input::drop_buffered() { take(end_ - begin_); }

// Wiped at once, not left lying until a later read covers it.
void line_input::take(std::size_t count) {
  wipe(std::span(buffer_).subspan(begin_, count));
  begin_ += count;
}

bool line_input::refill() {
  begin_ = end_ = 0;
  read_result got = source_.read(buffer_);
  error_ = got.error;
  end_ = got.count;
  return got.count > 0;
}

}  // namespace trevallion
