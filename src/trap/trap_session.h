#pragma once

// The login screen run for the trap account on its terminal, watched for
// idleness: the only thing the account's login shell ever starts.

#include <chrono>
#include <string>
#include <vector>

namespace trevallion::trap {

/// How long a session at the login screen may go without input before it
/// is ended, as a login prompt gives up after a minute.
inline constexpr std::chrono::seconds idle_limit{60};

/// What the terminal is told when the session ends so.
inline constexpr char timed_out_text[] = "\r\nLogin timed out after 60 seconds.\r\n";

/// Starts `program` with `environment` on the terminal that standard input
/// and output are, and waits for its end: returns its exit status (128 plus
/// the signal's number when a signal ended it). When no input has been read
/// for `idle_limit`, it hangs the program up (SIGHUP, then SIGKILL if it is
/// still there after a while), puts back the terminal's settings as they
/// were before the program started, writes `timed_out_text` and returns 1.
/// SIGHUP and SIGTERM sent to the shell are passed on to the program; the
/// keyboard's signals, which the program gets from the terminal itself, are
/// left to it. When the program stops, the shell stops with it, and
/// continues it once continued itself. The shell's signal dispositions are never changed, so the
/// program starts with those the shell was given.
int run_watched(const std::string& program, const std::vector<std::string>& environment);

}  // namespace trevallion::trap
