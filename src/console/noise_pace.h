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

/// It is shown in slices of 1/64 s.
inline constexpr std::size_t noise_slice_size = noise_bytes_per_second / 64;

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

/// Up to this much lateness is made up by waiting less; a burst held up for
/// longer (the program was stopped with Ctrl-Z, or had no processor) goes on
/// at its pace from where it stands, rather than rushing out all that fell
/// due meanwhile.
inline constexpr std::chrono::milliseconds noise_catch_up_limit{60};

/// Hands `noise` to `show` one slice at a time, and after each slice waits
/// for the moment the bytes so far are due: the burst's start plus
/// `time_to_show` of them. So the whole burst takes its due time, and time
/// lost showing one slice is made up by waiting less after it.
void show_paced(std::span<const unsigned char> noise,
                const std::function<void(std::span<const unsigned char>)>& show,
                const pace_clock& clock = real_pace_clock());

}  // namespace trevallion
