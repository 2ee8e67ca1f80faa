#pragma once

// The login screen run for the trap account on its terminal, watched for
// idleness and its whole time: the only thing the account's login shell ever starts.

#include <chrono>
#include <string>
#include <vector>

#include "trap/trap_limits.h"

namespace trevallion::trap {

/// The line the terminal is told when a session ends for having been idle
/// for `idle`, on a line of its own ("Login timed out after 60 seconds.").
std::string timed_out_text(std::chrono::seconds idle);

/// The line it is told, likewise, when a session has lasted its whole time
/// `whole` ("Session closed after 10 minutes.").
std::string closed_text(std::chrono::seconds whole);

/// Starts `program` with `environment` on the terminal that standard input
/// and output are, and waits for its end: returns its exit status (128 plus
/// the signal's number when a signal ended it). When no key has been read
/// for `limits.idle`, or `limits.whole` has passed since `start`, it hangs
/// the program up (SIGHUP, then SIGKILL if it is still there after a
/// while), puts back the terminal's settings as they were before the
/// program started, writes `timed_out_text` or `closed_text` (never
/// blocking for long: see write_briefly) and returns 1.
/// SIGHUP and SIGTERM sent to the shell are passed on to the program; the
/// keyboard's signals, which the program gets from the terminal itself, are
/// left to it. When the program stops, the shell stops with it, and
/// continues it once continued itself. The shell's signal dispositions are
/// never changed, so the program starts with those the shell was given.
int run_watched(const std::string& program, const std::vector<std::string>& environment,
                const session_limits& limits, std::chrono::steady_clock::time_point start);

}  // namespace trevallion::trap
