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

/// Hands `noise` to `show` one slice at a time, and after each slice waits
/// with `wait_until` for the moment the bytes so far are due: `start` plus
/// `time_to_show` of them. So the whole burst takes its due time, and time
/// lost showing one slice is made up by waiting less after it.
void show_paced(std::span<const unsigned char> noise, noise_clock::time_point start,
                const std::function<void(std::span<const unsigned char>)>& show,
                const std::function<void(noise_clock::time_point)>& wait_until);

}  // namespace trevallion
