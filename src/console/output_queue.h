#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "console/wipe.h"

namespace trevallion {

/// Small writes gathered into one, so that a screen's texts reach the
/// system in few calls. Where the bytes go is the caller's: each operation
/// is handed `write_through`, called with the bytes that go out now. What
/// has gone out is wiped from the queue: a console's echo of what is typed
/// passes through it.
class output_queue {
 public:
  static constexpr std::size_t capacity = std::size_t{64} * 1024;

  output_queue() { queued_.reserve(capacity); }

  /// Queues `bytes`. What is queued goes out first if they would not fit,
  /// and a piece of `capacity` bytes or more goes out at once, uncopied.
  template <typename write_through_fn>
  void write(std::string_view bytes, write_through_fn&& write_through) {
    if (queued_.size() + bytes.size() > capacity) flush(write_through);
    if (bytes.size() >= capacity)
      write_through(bytes);
    else
      queued_.insert(queued_.end(), bytes.begin(), bytes.end());
  }

  /// Sends out everything queued, if anything is.
  template <typename write_through_fn>
  void flush(write_through_fn&& write_through) {
    if (queued_.empty()) return;
    write_through(std::string_view(queued_.data(), queued_.size()));
    wipe(std::span(queued_));
    queued_.clear();
  }

  /// Sends out what is queued up to its last line break, and keeps the rest
  /// (a prompt) queued.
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
