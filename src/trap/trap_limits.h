#pragma once

// The bounds on the trap account's sessions. The test build of the shell
// (trevallion-shell-quick, built only with the tests) is the same code with
// shorter limits fixed at compile time: nothing the account can set, write or
// remove changes them.

#include <chrono>
#include <string_view>

namespace trevallion::trap {

struct session_limits {
  /// Without a key read, as a login prompt gives up after a minute.
  std::chrono::seconds idle;
  /// From the login shell's start, whatever is typed.
  std::chrono::seconds whole;
  /// Sessions of the account open at once on the host.
  int slots;
  /// The start of the slots' abstract socket names.
  std::string_view slot_name;
};

#ifdef TREVALLION_QUICK_LIMITS
/// Short enough for a test to wait out; the whole time long enough for an
/// idle end after a key typed past the idle limit to come first; slots of
/// their own, never shared with a real trap on the same host.
inline constexpr session_limits limits{std::chrono::seconds(10), std::chrono::seconds(40), 4,
                                       "trevallion-shell-quick"};
#else
inline constexpr session_limits limits{std::chrono::seconds(60), std::chrono::minutes(10), 32,
                                       "trevallion-shell"};
#endif

}  // namespace trevallion::trap
