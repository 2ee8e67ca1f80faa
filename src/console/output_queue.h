#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "console/wipe.h"

namespace trevallion {

/// Gathers small writes, so a screen's texts reach the system in few calls.
/// Each operation is handed `write_through`, which sends bytes out. What went
/// out is wiped: the echo of what is typed passes through here.
class output_queue {
 public:
  static constexpr std::size_t capacity = std::size_t{64} * 1024;

  output_queue() { queued_.reserve(capacity); }

  /// Queues `bytes`, flushing first if they would not fit; a piece of
  /// `capacity` bytes or more goes out at once, uncopied.
  template <typename write_through_fn>
  void write(std::string_view bytes, write_through_fn&& write_through) {
    if (queued_.size() + bytes.size() > capacity) flush(write_through);
    if (bytes.size() >= capacity)
      write_through(bytes);
    else
      queued_.insert(queued_.end(), bytes.begin(), bytes.end());
  }

  template <typename write_through_fn>
  void flush(write_through_fn&& write_through) {
    if (queued_.empty()) return;
    write_through(std::string_view(queued_.data(), queued_.size()));
    wipe(std::span(queued_));
    queued_.clear();
  }

  /// Sends out up to the last line break; keeps the rest (a prompt).
  template <typename write_through_fn>
  void flush_lines(write_through_fn&& write_through) {
    std::string_view queued(queued_.data(), queued_.size());
    std::size_t last_break = queued.rfind('\n');
    if (last_break == std::string_view::npos) return;
    write_through(queued.substr(0, last_break + 1));
    std::size_t kept = queued.size() - (last_break + 1);
    std::copy(queued_.begin() + static_cast<std::ptrdiff_t>(last_break + 1), queued_.end(),
              queued_.begin());
    wipe(std::span(queued_).subspan(kept));
    queued_.resize(kept);
  }

 private:
  std::vector<char> queued_;
};

}  // namespace trevallion
