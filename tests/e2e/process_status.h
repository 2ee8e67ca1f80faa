#pragma once

// How a process ended (or stopped), as a test compares and prints it: in
// words, "exit 0", "ended by SIGHUP", "stopped by SIGTSTP", never as the raw
// number waitpid() gives.

#include <sys/wait.h>

#include <cstring>
#include <ostream>
#include <string>

namespace trevallion::e2e {

class process_status {
 public:
  /// From waitpid()'s status, or -1 for a process that has not ended.
  explicit process_status(int wait_status) : wait_status_(wait_status) {}

  static process_status exited(int code) { return process_status(code << 8); }
  static process_status ended_by(int signal) { return process_status(signal); }
  static process_status stopped_by(int signal) { return process_status(signal << 8 | 0x7F); }
  static process_status still_running() { return process_status(-1); }

  bool has_exited() const { return wait_status_ != -1 && WIFEXITED(wait_status_); }
  bool was_ended_by_a_signal() const { return wait_status_ != -1 && WIFSIGNALED(wait_status_); }
  bool core_written() const { return was_ended_by_a_signal() && WCOREDUMP(wait_status_); }
  /// The exit code, or -1 when it did not exit.
  int code() const { return has_exited() ? WEXITSTATUS(wait_status_) : -1; }

  /// The same end, whether or not a core file was written.
  friend bool operator==(const process_status& a, const process_status& b) {
    return a.without_core() == b.without_core();
  }

  friend std::ostream& operator<<(std::ostream& out, const process_status& status) {
    return out << status.in_words();
  }

  std::string in_words() const {
    int s = wait_status_;
    if (s == -1) return "still running";
    if (WIFEXITED(s)) return "exit " + std::to_string(WEXITSTATUS(s));
    if (WIFSIGNALED(s))
      return "ended by " + signal_name(WTERMSIG(s)) + (WCOREDUMP(s) ? " (core written)" : "");
    if (WIFSTOPPED(s)) return "stopped by " + signal_name(WSTOPSIG(s));
    if (WIFCONTINUED(s)) return "continued";
    return "wait status " + std::to_string(s);
  }

  /// "SIGHUP", or "signal 40" for one that has no name.
  static std::string signal_name(int number) {
    const char* name = sigabbrev_np(number);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(number);
  }

 private:
  int without_core() const {
    return wait_status_ != -1 && WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : wait_status_;
  }

  int wait_status_;
};

}  // namespace trevallion::e2e
