#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>

namespace trevallion {

/// As fast as the imitated console could show noise: fast enough to look
/// continuous, slow enough to be seen.
inline constexpr long noise_bytes_per_second = 32768;

/// Slices of 1/256 s: even at 9600 baud one is carried in a fraction of a
/// second, and a burst's end never waits long for its last slice.
inline constexpr std::size_t noise_slice_size = noise_bytes_per_second / 256;

std::chrono::nanoseconds time_to_show(std::size_t noise_bytes);

using noise_clock = std::chrono::steady_clock;

struct pace_clock {
  std::function<noise_clock::time_point()> now;
  std::function<void(noise_clock::time_point)> wait_until;
};

pace_clock real_pace_clock();

struct noise_line {
  /// Returns only once the line has taken the slice.
  std::function<void(std::span<const unsigned char>)> show;
  /// Bytes the line still has to carry (a serial port's output queue), or 0
  /// where unknown. Asked before every slice.
  std::function<std::size_t()> queued = [] { return std::size_t{0}; };
  /// Whether the program was stopped and continued since last asked. Asked
  /// only when the line held the burst up or a wait ended late.
  std::function<bool()> was_stopped = [] { return false; };
};

/// Lateness up to this is made up by waiting less; beyond it (a stop, no
/// processor) the burst goes on from here rather than rushing what fell due.
inline constexpr std::chrono::milliseconds noise_catch_up_limit{60};

/// Held up by the line for longer than this in all, a burst leaves out what
/// fell due meanwhile and still ends in about its time; a brief delay costs nothing.
inline constexpr std::chrono::milliseconds noise_behind_limit{250};

/// The next slice goes out only while the line holds at most this many bytes:
/// a quarter of a second at 9600 baud at the burst's end.
inline constexpr std::size_t noise_line_queue_limit = 256;

/// Hands `noise` to `line` a slice at a time, each time waiting until the
/// bytes so far are due (the start plus their `time_to_show`): the burst
/// takes its time, and a wait that ends late is made up after the next.
///
/// A line slower than the pace (it takes a slice late, or holds more than
/// `noise_line_queue_limit` bytes) holds the burst up: the rest goes on from
/// where it stands, and past `noise_behind_limit` what fell due meanwhile is
/// left out. Time stopped (`was_stopped`) is not slowness.
void show_paced(std::span<const unsigned char> noise, const noise_line& line,
                const pace_clock& clock = real_pace_clock());

}  // namespace trevallion
