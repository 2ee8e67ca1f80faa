// trevallion-shell: the login shell of an account that is only the trap. By
// any way in (ssh, su, runuser, a getty's login), on a terminal it starts the
// login screen installed beside it; without one, or asked for a command, it
// writes one line on standard error and exits 1. It never runs a command,
// passes on only the environment the screen reads, and holds its sessions'
// time and number within trap_limits.h.
//
// Linked statically, so the dynamic loader, which no login shell can stop,
// never reads the session's LD_PRELOAD or LD_LIBRARY_PATH (~/.pam_environment).

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trap/brief_write.h"
#include "trap/session_slot.h"
#include "trap/trap_limits.h"
#include "trap/trap_request.h"
#include "trap/trap_session.h"

namespace {

using namespace trevallion::trap;

constexpr std::string_view no_command = "trevallion-shell: this account runs no commands\n";
constexpr std::string_view no_screen = "trevallion-shell: cannot find the login screen\n";
constexpr std::string_view no_terminal = "trevallion-shell: this login needs a terminal: ssh -t\n";

// The screen's terminal and locale; nothing else of the environment.
constexpr std::array passed_on = {"TERM", "LANG", "LC_ALL", "LC_CTYPE"};

int refuse(std::string_view line) {
  write_briefly(STDERR_FILENO, line);
  return 1;
}

std::string all_slots_held() {
  return "trevallion-shell: " + std::to_string(limits.slots) +
         " sessions of this account are open already; try again later\n";
}

std::string own_path() {
  std::array<char, 4096> path{};
  ssize_t size = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return size > 0 ? std::string(path.data(), static_cast<std::size_t>(size)) : std::string();
}

// Whether `command` is a path to this very shell (sshd's forced command).
bool names_this_shell(std::string_view command) {
  struct stat named {};
  struct stat own {};
  std::string path(command);
  return path.starts_with('/') && stat(path.c_str(), &named) == 0 &&
         stat("/proc/self/exe", &own) == 0 && named.st_dev == own.st_dev &&
         named.st_ino == own.st_ino;
}

std::vector<std::string> screen_environment() {
  std::vector<std::string> environment;
  for (const char* name : passed_on)
    // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread, nothing sets the environment
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (read_request(arguments, names_this_shell) == trap_request::refused) return refuse(no_command);
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return refuse(no_terminal);
  // Never a path relative to the caller's working folder.
  std::string self = own_path();
  if (!self.starts_with('/')) return refuse(no_screen);
  // Held until the shell ends: the program is started without it.
  std::optional<session_slot> slot =
      session_slot::take(slot_prefix(limits.slot_name, getuid()), limits.slots);
  if (!slot) return refuse(all_slots_held());
  return run_watched(self.substr(0, self.rfind('/') + 1) + "trevallion", screen_environment(),
                     limits, start);
}
