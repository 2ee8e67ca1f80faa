#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace trevallion {

/// What the login screen needs of the console it runs on: the screen to
/// write to, the keyboard to read lines and keys from, and the two commands
/// of the console's shell that it relies on ("cls" and "pause").
///
/// Nothing here fails loudly: a write or read that goes wrong is remembered
/// and reported once, by `finish()`, so that the dialogue itself goes on.
class console {
 public:
  virtual ~console() = default;

  /// Writes `text` as it stands.
  virtual void write_text(std::string_view text) = 0;

  /// Writes bytes of noise. Where they go to a screen they are shown as
  /// pictures, never act as terminal commands, and ring the bell at most
  /// once; elsewhere they go out unchanged.
  virtual void write_noise(std::span<const unsigned char> noise) = 0;

  /// Empties the screen, scrollback included; what follows is written from
  /// the top left corner.
  virtual void clear_screen() = 0;

  /// Writes a "press any key" prompt and returns once one key has been
  /// pressed, or input has ended. `on_screen` is what the program has shown
  /// since the screen was last cleared, as `read_line` takes it: a console
  /// that shows its screen again while it waits (on POSIX, after Ctrl-Z and
  /// `fg`) writes that, and its own prompt after it.
  virtual void pause(std::string_view on_screen) = 0;

  /// Makes all output so far visible, then reads one line. Keeps its first
  /// `into.size()` bytes, without the line terminator, in `into`, fills the
  /// rest of `into` with zero bytes and returns how many bytes it kept; the
  /// rest of a longer line is read and dropped. Returns nothing when input
  /// has ended or cannot be read.
  ///
  /// `on_screen` is what the program has shown since the screen was last
  /// cleared, from its top left corner, the prompt last: its own texts, and
  /// each line typed as the program took it (a keyword it understood, or
  /// nothing), never what was typed. A console that must show its screen
  /// again while it waits (after a stop, a resize, Ctrl-L) writes that, and
  /// nothing else.
  virtual std::optional<std::size_t> read_line(std::span<char> into,
                                               std::string_view on_screen) = 0;

  /// Makes all output so far visible and reports the first fault of the run,
  /// if there was one. Returns the exit status the run ends with: 0 when
  /// every read and write succeeded, 1 otherwise.
  virtual int finish() = 0;
};

}  // namespace trevallion
