#pragma once

// What a terminal is sent of the bytes a program writes to it.

#include <string>
#include <string_view>

namespace trevallion::e2e {

/// A burst rings the bell once at most: of its BEL bytes only the first goes
/// to a terminal.
inline std::string first_bell_only(std::string bytes) {
  std::size_t first = bytes.find('\a');
  if (first == std::string::npos) return bytes;
  std::string later = bytes.substr(first + 1);
  std::erase(later, '\a');
  return bytes.substr(0, first + 1) + later;
}

/// What the terminal passes on of `bytes` written to it: each line feed as
/// carriage return and line feed.
inline std::string as_sent_on(std::string_view bytes) {
  std::string sent;
  for (char c : bytes) sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return sent;
}

}  // namespace trevallion::e2e
