#pragma once

// The bounds on the trap account's sessions, stated once for the login
// shell. The test build of the shell (trevallion-shell-quick, built only
// with the tests) is the same code with shorter limits chosen when it is
// compiled: nothing the account can set, write or remove changes them.

#include <chrono>
#include <string_view>

namespace trevallion::trap {

struct session_limits {
  /// How long a session may go without a key read before it is ended, as a
  /// login prompt gives up after a minute.
  std::chrono::seconds idle;
  /// How long a session may last from the login shell's start, whatever is
  /// typed.
  std::chrono::seconds whole;
  /// How many sessions of the account may be open at once on the host.
  int slots;
  /// The start of the names of the slots' abstract sockets.
  std::string_view slot_name;
};

#ifdef TREVALLION_QUICK_LIMITS
/// The test build's: short enough for a test to wait out, the whole time
/// long enough for an idle end after a key typed past the idle limit to
/// come before it, and slots of their own, which a real trap on the same
/// host never shares.
inline constexpr session_limits limits{std::chrono::seconds(10), std::chrono::seconds(40), 4,
                                       "trevallion-shell-quick"};
#else
inline constexpr session_limits limits{std::chrono::seconds(60), std::chrono::minutes(10), 32,
                                       "trevallion-shell"};
#endif

}  // namespace trevallion::trap
