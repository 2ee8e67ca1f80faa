#pragma once

// The noise's pace and the slow-line rules as the product promises them to
// its users (the manual page, "The noise"), stated once for every test. Written here
// from that promise, not taken from the program's code, so that a test whose
// expectations come from here fails when a constant in the code changes.
// The helpers at the end say a figure with its unit in a test's failure.

#include <chrono>
#include <compare>
#include <cstddef>
#include <ostream>
#include <ratio>
#include <string_view>

namespace trevallion::promised {

/// A burst is shown at 32,768 noise bytes a second...
inline constexpr long noise_bytes_per_second = 32768;

/// ... in slices of 1/256 s...
using slice_period = std::chrono::duration<long long, std::ratio<1, 256>>;
inline constexpr slice_period slice_time{1};

/// ... of 128 bytes each.
inline constexpr std::size_t slice_bytes = 128;
static_assert(slice_bytes * 256 == noise_bytes_per_second, "a slice is 1/256 s of the pace");

/// A line that still holds more than this many bytes to send (a serial
/// port's output queue) is handed no further slice.
inline constexpr std::size_t line_queue_limit_bytes = 256;

/// A burst that the line has held up by more than this in all leaves out
/// what fell due meanwhile.
inline constexpr std::chrono::milliseconds behind_limit{250};

/// A burst has up to 32,767 bytes.
inline constexpr std::size_t longest_burst_bytes = 32767;

/// How long `bytes` of noise take to show at the pace, to the nanosecond
/// below.
constexpr std::chrono::nanoseconds time_to_show(std::size_t bytes) {
  return std::chrono::nanoseconds(static_cast<long long>(bytes) * 1'000'000'000 /
                                  noise_bytes_per_second);
}

/// The same, in seconds, for times measured on a real terminal.
constexpr double seconds_to_show(double bytes) { return bytes / noise_bytes_per_second; }

/// A figure with its unit, for a test's failure message: compared by its
/// value, printed as "996.09375 ms".
struct figure {
  double value;
  std::string_view unit;
  friend bool operator==(const figure& a, const figure& b) { return a.value == b.value; }
  friend std::partial_ordering operator<=>(const figure& a, const figure& b) {
    return a.value <=> b.value;
  }
  friend std::ostream& operator<<(std::ostream& out, const figure& f) {
    return out << f.value << ' ' << f.unit;
  }
};

template <typename rep, typename period>
constexpr figure in_ms(std::chrono::duration<rep, period> time) {
  return {std::chrono::duration<double, std::milli>(time).count(), "ms"};
}
constexpr figure in_bytes(std::size_t bytes) { return {static_cast<double>(bytes), "bytes"}; }
constexpr figure in_bytes_per_second(double rate) { return {rate, "bytes/s"}; }

}  // namespace trevallion::promised
