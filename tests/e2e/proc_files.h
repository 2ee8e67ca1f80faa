#pragma once

// What the kernel tells of a process through /proc, for the tests that look
// at the program from outside.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace trevallion::e2e {

/// The line of /proc/PID/FILE that starts with `key`, or "" when there is
/// none or no such process.
std::string proc_line(pid_t pid, std::string_view file, std::string_view key);

/// What /proc/PID/stat says of a process.
struct process_stat {
  pid_t pid = -1;       ///< -1: no such process
  std::string command;  ///< the name the kernel keeps, at most 15 bytes
  char state = '?';     ///< 'T' stopped by a signal, 'Z' ended and not waited for
  pid_t session = -1;
  unsigned long long started = 0;  ///< in clock ticks since the machine booted
};

/// Process `pid` as it is now.
process_stat read_stat(pid_t pid);

/// Every process there is now.
std::vector<process_stat> all_processes();

/// Whether `p` is a process stopped by a signal.
bool stopped(const process_stat& p);

/// How often process `pid` has been put to sleep and woken, as far as
/// /proc/PID/status counts it: unchanged while it sleeps.
long long wake_ups_of(pid_t pid);

/// Whether process `pid` sleeps in a system call that ends by itself after
/// a time (a timed wait, a sleep), or runs. False for a wait with no time
/// limit, and where the test may not look (a process that is not dumpable,
/// to a test that is not root).
bool sleeps_with_a_time_limit(pid_t pid);

/// What a test waits through before it takes a process that is still (see
/// `terminal_run::at_rest`) for one at rest: far longer than the kernel
/// takes to hand typed bytes to their reader.
inline constexpr int settling_time_ms = 1000;

/// Whether process `pid` has a signal waiting to be delivered; false once it
/// has ended.
bool signal_pending(pid_t pid);

}  // namespace trevallion::e2e
