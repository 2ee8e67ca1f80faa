// The program on a terminal, once it shows its first screen, as the kernel
// sees it: confined by a seccomp filter, and unable to gain privileges.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"

namespace trevallion::e2e {
namespace {

// The value after `key` in /proc/PID/status, "" where there is none.
std::string status_value(pid_t pid, std::string_view key) {
  std::string line = proc_line(pid, "status", key);
  std::size_t value = line.find_first_not_of(" \t", key.size());
  return value == std::string::npos ? "" : line.substr(value);
}

TEST(program_on_a_terminal, runs_confined_once_set_up) {
  terminal_run run;
  wait_for_first_screen(run);
  // Seccomp 2: a filter; 0 would be none, 1 the strict mode.
  EXPECT_EQ(status_value(run.pid(), "Seccomp:"), "2");
  EXPECT_EQ(status_value(run.pid(), "NoNewPrivs:"), "1");
  // One filter more than whoever started it was given (a container's).
  std::string inherited = status_value(getpid(), "Seccomp_filters:");
  EXPECT_EQ(status_value(run.pid(), "Seccomp_filters:"),
            std::to_string(inherited.empty() ? 1 : std::stoi(inherited) + 1));
}

}  // namespace
}  // namespace trevallion::e2e
