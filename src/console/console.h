#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace trevallion {

/// What the login screen needs of its console: a screen, a keyboard for
/// lines and keys, and the shell's "cls" and "pause". A failed read or write
/// is remembered and reported once, by `finish()`; the dialogue goes on.
class console {
 public:
  virtual ~console() = default;

  virtual void write_text(std::string_view text) = 0;

  /// On a screen, noise shows as pictures, never acts as a terminal command,
  /// and rings the bell at most once; elsewhere it goes out unchanged.
  virtual void write_noise(std::span<const unsigned char> noise) = 0;

  /// Empties the screen and its scrollback; what follows starts top left.
  virtual void clear_screen() = 0;

  /// Writes a "press any key" prompt and returns after one key, or at the
  /// end of input. `on_screen` as for `read_line`: a console that shows its
  /// screen again while it waits (POSIX, after Ctrl-Z and `fg`) writes it,
  /// then its own prompt.
  virtual void pause(std::string_view on_screen) = 0;

  /// Flushes output, then reads one line: keeps its first `into.size()`
  /// bytes, no terminator, zero-fills the rest and returns the count; the rest
  /// of a longer line is dropped. Nothing at the end of input or on a failure.
  ///
  /// `on_screen`: what the program has shown since the last clear, prompt
  /// last, each line typed shown as it took it (a keyword or nothing), never
  /// as typed. A console that must show its screen again writes that alone.
  virtual std::optional<std::size_t> read_line(std::span<char> into,
                                               std::string_view on_screen) = 0;

  /// Flushes output and reports the run's first fault, if any. Returns 0
  /// when every read and write succeeded, 1 otherwise.
  virtual int finish() = 0;
};

}  // namespace trevallion
