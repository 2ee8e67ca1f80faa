/*
 * Takes a process's state from the text the kernel gives under /proc, opened afresh at each call,
 * so two answers may tell of different moments. A process that is gone gives an empty line or a
 * record with pid -1, never an error.
 */
#include "proc_files.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace trevallion::e2e {
namespace {

std::string proc_path(pid_t pid, std::string_view file) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

}  // namespace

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
  // Without the check on `close + 2`, substr() below would throw on a line cut short after the
  // name.
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return {};
  process_stat stat;
  stat.command = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  pid_t parent = -1, group = -1;
  if (!(rest >> stat.state >> parent >> group >> stat.session)) return {};
  // Set last, so a pid above 0 means every field was read.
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
