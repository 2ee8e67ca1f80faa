#include "proc_files.h"

#include <dirent.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace trevallion::e2e {
namespace {

std::string proc_path(pid_t pid, std::string_view file) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

// Whether process `pid` sleeps in a system call that has no time limit, as
// /proc/PID/syscall tells: its number, then its arguments in hex. Unknown
// where the test may not look (a process that is not dumpable, to a test
// that is not root).
enum class sleep_kind { endless, timed, unknown };

sleep_kind how_it_sleeps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  if (!(in >> number)) return sleep_kind::unknown;
  if (number == "running") return sleep_kind::timed;
  std::vector<unsigned long long> arguments;
  for (std::string argument; arguments.size() < 6 && in >> argument;)
    arguments.push_back(std::stoull(argument, nullptr, 16));
  if (arguments.size() < 6) return sleep_kind::unknown;
  auto as_int = [](unsigned long long value) { return static_cast<int>(value); };
  switch (std::stol(number)) {
    case SYS_read:
    case SYS_readv:
    case SYS_wait4:
    case SYS_waitid:
    case SYS_pause:
    case SYS_rt_sigsuspend:
      return sleep_kind::endless;
    case SYS_poll:
      return as_int(arguments[2]) < 0 ? sleep_kind::endless : sleep_kind::timed;
    case SYS_ppoll:
      return arguments[2] == 0 ? sleep_kind::endless : sleep_kind::timed;
    case SYS_select:
    case SYS_pselect6:
      return arguments[4] == 0 ? sleep_kind::endless : sleep_kind::timed;
    default:
      return sleep_kind::timed;
  }
}

}  // namespace

long long wake_ups_of(pid_t pid) {
  long long sum = 0;
  for (std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
    std::string line = proc_line(pid, "status", key);
    if (!line.empty()) sum += std::stoll(line.substr(key.size()));
  }
  return sum;
}

bool sleeps_with_a_time_limit(pid_t pid) { return how_it_sleeps(pid) == sleep_kind::timed; }

std::string proc_line(pid_t pid, std::string_view file, std::string_view key) {
  std::ifstream in(proc_path(pid, file));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return line;
  return "";
}

process_stat read_stat(pid_t pid) {
  std::ifstream in(proc_path(pid, "stat"));
  std::string line;
  if (!std::getline(in, line)) return {};
  // The name stands in parentheses and may hold any byte, ')' included: the
  // fields after it start after the last one.
  std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return {};
  process_stat stat;
  stat.command = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  pid_t parent = -1, group = -1;
  if (!(rest >> stat.state >> parent >> group >> stat.session)) return {};
  // The start time is the 22nd field; the session the 6th.
  std::string skipped;
  for (int field = 7; field < 22; ++field) rest >> skipped;
  if (!(rest >> stat.started)) return {};
  stat.pid = pid;
  return stat;
}

std::vector<process_stat> all_processes() {
  std::vector<process_stat> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    auto pid = static_cast<pid_t>(std::atol(entry->d_name));
    // Names such as "self" turn into 0 here.
    if (pid <= 0) continue;
    process_stat stat = read_stat(pid);
    // A process may end between the listing and the read.
    if (stat.pid > 0) found.push_back(stat);
  }
  closedir(proc);
  return found;
}

bool stopped(const process_stat& p) { return p.pid > 0 && p.state == 'T'; }

bool signal_pending(pid_t pid) {
  if (read_stat(pid).state == 'Z') return false;
  for (std::string_view key : {"SigPnd:", "ShdPnd:"}) {
    std::string line = proc_line(pid, "status", key);
    // The masks are hexadecimal: a pending SIGTERM, number 15, shows as 4000, and the 4 is found.
    // An empty line finds nothing.
    if (line.find_first_not_of("0 \t", key.size()) != std::string::npos) return true;
  }
  return false;
}

}  // namespace trevallion::e2e
