#pragma once

// The noise a run must write, worked out here the plainest way, apart from
// the program's own noise code: the runtime's generator from seed 1, a count
// of r mod 50000 for every line read, then (r mod 254) + 1 for every byte.

#include <cstdint>
#include <string>

namespace trevallion::e2e {

class plain_noise {
 public:
  /// The noise after `keyword_lines` lines that only use up a count.
  explicit plain_noise(int keyword_lines = 0) {
    while (keyword_lines-- > 0) next();
  }

  /// The bytes of the next failed login's burst.
  std::string next_burst() {
    int count = next() % 50000;
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(next() % 254 + 1);
    return bytes;
  }

  /// A line that is a keyword uses up one value.
  void skip_keyword() { next(); }

 private:
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

  std::uint32_t state_ = 1;
};

}  // namespace trevallion::e2e
