#pragma once

// The login screen on the trap account's terminal, watched for idleness and
// its whole time: all the account's login shell ever starts.

#include <chrono>
#include <string>
#include <vector>

#include "trap/trap_limits.h"

namespace trevallion::trap {

/// Told on a line of its own after `idle` ("Login timed out after 60 seconds.").
std::string timed_out_text(std::chrono::seconds idle);

/// Likewise after `whole` ("Session closed after 10 minutes.").
std::string closed_text(std::chrono::seconds whole);

/// Starts `program` with `environment` on the terminal of standard input and
/// output; returns its exit status (128 + the signal when one ended it). When
/// no key was read for `limits.idle`, or `limits.whole` has passed since
/// `start`, it hangs the program up (SIGHUP, then SIGKILL after a while),
/// puts the terminal's settings back, writes `timed_out_text` or
/// `closed_text` (see `write_briefly`) and returns 1. SIGHUP and SIGTERM sent
/// to the shell are passed on; the keyboard's reach the program from the
/// terminal. The shell stops and continues with the program, and never
/// changes its own signal dispositions, which the program inherits.
int run_watched(const std::string& program, const std::vector<std::string>& environment,
                const session_limits& limits, std::chrono::steady_clock::time_point start);

}  // namespace trevallion::trap
