#pragma once

// What code page 437 looks like, worked out apart from the program: the
// system's own converter for the upper half, and the pictures that the old
// console drew for the control codes, as its character chart shows them.

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace trevallion::e2e {

/// The UTF-8 of the picture the console drew for `byte` (1 to 255), or the
/// byte itself for BEL, BS, TAB, LF and CR, which act as themselves.
inline std::string cp437_as_utf8(unsigned char byte) {
  static const std::string_view low[] = {"☺", "☻",  "♥", "♦", "♣", "♠", "\a", "\b", "\t", "\n", "♂",
                                         "♀", "\r", "♫", "☼", "►", "◄", "↕",  "‼",  "¶",  "§",  "▬",
                                         "↨", "↑",  "↓", "→", "←", "∟", "↔",  "▲",  "▼"};
  if (byte >= 1 && byte < 0x20) return std::string(low[byte - 1]);
  if (byte == 0x7F) return "⌂";
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  iconv_t convert = iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP437 converter");
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* in_at = &in;
  char* out_at = out;
  std::size_t in_left = 1, out_left = sizeof out;
  std::size_t done = iconv(convert, &in_at, &in_left, &out_at, &out_left);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("CP437 byte not converted");
  return std::string(out, static_cast<std::size_t>(out_at - out));
}

/// `noise` as a UTF-8 terminal must be sent it.
inline std::string cp437_as_utf8(std::string_view noise) {
  std::string shown;
  for (char byte : noise) shown += cp437_as_utf8(static_cast<unsigned char>(byte));
  return shown;
}

}  // namespace trevallion::e2e
