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
};

/// Process `pid` as it is now.
process_stat read_stat(pid_t pid);

/// Every process there is now.
std::vector<process_stat> all_processes();

/// Whether `p` is a process stopped by a signal.
bool stopped(const process_stat& p);

/// Whether process `pid` has a signal waiting to be delivered; false once it
/// has ended.
bool signal_pending(pid_t pid);

}  // namespace trevallion::e2e
