#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>

namespace trevallion {

/// Noise rushes over a screen at this many bytes a second, as fast as the
/// console it imitates could show it: fast enough to look continuous, slow
/// enough to be seen at all.
inline constexpr long noise_bytes_per_second = 32768;

/// It is shown in slices of 1/256 s: small, so that a slice handed to a line
/// slower than the pace is carried in a fraction of a second even at 9600
/// baud, and the burst's end never waits long for the last one.
inline constexpr std::size_t noise_slice_size = noise_bytes_per_second / 256;

/// How long `noise_bytes` bytes take to show at that pace.
std::chrono::nanoseconds time_to_show(std::size_t noise_bytes);

using noise_clock = std::chrono::steady_clock;

/// What a burst is paced by: the time now, and a wait until a moment.
struct pace_clock {
  std::function<noise_clock::time_point()> now;
  std::function<void(noise_clock::time_point)> wait_until;
};

/// The steady clock, and a sleep.
pace_clock real_pace_clock();

/// What a burst is shown on.
struct noise_line {
  /// Writes a slice of noise out; on a line that cannot keep up, it returns
  /// only once the line has taken it.
  std::function<void(std::span<const unsigned char>)> show;
  /// How many bytes written out the line still has to carry, where the
  /// system can tell (a serial port's output queue); 0 where it cannot.
  /// Asked before every slice.
  std::function<std::size_t()> queued = [] { return std::size_t{0}; };
  /// Whether the program was stopped and continued (Ctrl-Z, then `fg`) since
  /// this was last asked. Asked only when the line held the burst up or a
  /// wait ended late, not at every slice.
  std::function<bool()> was_stopped = [] { return false; };
};

/// Up to this much lateness is made up by waiting less; a burst held up for
/// longer (the program was stopped with Ctrl-Z, or had no processor) goes on
/// at its pace from where it stands, rather than rushing out all that fell
/// due meanwhile.
inline constexpr std::chrono::milliseconds noise_catch_up_limit{60};

/// A burst that the line has held up for longer than this, all told, leaves
/// out what fell due meanwhile, so that it still ends in about its time.
/// Below it, a reader that is only briefly late (a loaded machine) loses
/// nothing.
inline constexpr std::chrono::milliseconds noise_behind_limit{250};

/// The line is handed the next slice only while it still has at most this
/// many bytes to carry, so that what it holds at the burst's end takes a
/// quarter of a second at most even at 9600 baud.
inline constexpr std::size_t noise_line_queue_limit = 256;

/// Hands `noise` to `line` one slice at a time, and after each slice waits
/// for the moment the bytes so far are due: the burst's start plus
/// `time_to_show` of them. So the whole burst takes its due time, and a
/// wait that ends a little late is made up by waiting less after the next.
///
/// A line slower than the pace holds the burst up: it takes a slice later
/// than the slice's time allows, or still has more than
/// `noise_line_queue_limit` bytes to carry. The rest then goes on at its
/// pace from where it stands, and once the line has held it up by more than
/// `noise_behind_limit`, what fell due meanwhile is left out: the line shows
/// what it can carry, and the burst ends in about its due time. A line held
/// up while the program was stopped (`was_stopped`) is not slow.
void show_paced(std::span<const unsigned char> noise, const noise_line& line,
                const pace_clock& clock = real_pace_clock());

}  // namespace trevallion
