#include "trap/trap_session.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ctime>
#include <string_view>

#include "confine/allowed_calls.h"
#include "trap/brief_write.h"
#include "trap/session_clock.h"

namespace trevallion::trap {
namespace {

using std::chrono::steady_clock;

// How often the terminal's access time is looked at.
constexpr timespec look_interval{1, 0};
constexpr std::chrono::seconds hangup_grace{3};

// Taken with sigtimedwait(), blocked meanwhile: the child's end, the ending
// signals passed on, and the keyboard's, which reach the foreground program
// too and would otherwise end or stop the shell under it.
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP}) sigaddset(&set, number);
  return set;
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

// "60 seconds", "10 minutes": whole minutes from two on.
std::string spelled(std::chrono::seconds time) {
  auto seconds = time.count();
  if (seconds % 60 == 0 && seconds >= 120) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Waits for the child's end until `deadline`; its wait status, or -1.
int wait_until(pid_t child, const sigset_t& watched, steady_clock::time_point deadline) {
  for (;;) {
    int wait_status = 0;
    if (waitpid(child, &wait_status, WNOHANG) == child) return wait_status;
    if (steady_clock::now() >= deadline) return -1;
    timespec tick{0, 100'000'000};
    sigtimedwait(&watched, nullptr, &tick);
  }
}

class watched_child {
 public:
  watched_child(pid_t child, const sigset_t& watched) : child_(child), watched_(watched) {}

  // Until the child ends or `clock` ends the session; the exit status.
  int run(session_clock& clock) {
    for (;;) {
      siginfo_t info{};
      int number = sigtimedwait(&watched_, &info, &look_interval);
      if (number == SIGHUP || number == SIGTERM) kill(child_, number);
      int wait_status = 0;
      if (waitpid(child_, &wait_status, WNOHANG | WUNTRACED) == child_) {
        if (!WIFSTOPPED(wait_status)) return status_of(wait_status);
        stop_with_it();
        // The time stopped is not the terminal's idle time.
        clock.idle_from(steady_clock::now());
      }
      struct stat terminal {};
      if (fstat(STDIN_FILENO, &terminal) == 0) clock.look(terminal.st_atim, steady_clock::now());
      ended_ = clock.due(steady_clock::now());
      if (ended_ != session_end::none) {
        hang_up();
        return 1;
      }
    }
  }

  /// Which limit ended the program, if run() ended it.
  session_end ended() const { return ended_; }

 private:
  // The program stopped (Ctrl-Z, under a shell with job control above, as
  // `su guest` from one): stop too, so the job shows stopped and that shell
  // takes the terminal back; once continued, continue the program, as `fg`
  // does the whole job anyway.
  void stop_with_it() {
    kill(getpid(), SIGSTOP);
    kill(child_, SIGCONT);
  }

  void hang_up() {
    kill(child_, SIGHUP);
    if (wait_until(child_, watched_, steady_clock::now() + hangup_grace) < 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  pid_t child_;
  const sigset_t& watched_;
  session_end ended_ = session_end::none;
};

}  // namespace

std::string timed_out_text(std::chrono::seconds idle) {
  return "\r\nLogin timed out after " + spelled(idle) + ".\r\n";
}

std::string closed_text(std::chrono::seconds whole) {
  return "\r\nSession closed after " + spelled(whole) + ".\r\n";
}

int run_watched(const std::string& program, const std::vector<std::string>& environment,
                const session_limits& limits, steady_clock::time_point start) {
  // Everything the child needs is made before the fork.
  std::string name = "trevallion";
  std::array<char*, 2> argv{name.data(), nullptr};
  std::vector<std::string> strings = environment;
  std::vector<char*> envp;
  envp.reserve(strings.size() + 1);
  for (std::string& entry : strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  termios settings{};
  bool have_settings = tcgetattr(STDIN_FILENO, &settings) == 0;
  const sigset_t watched = watched_signals();
  sigset_t original;
  // The shell has one thread: its mask is the process's.
  sigprocmask(SIG_BLOCK, &watched, &original);  // NOLINT(concurrency-mt-unsafe)

  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &original, nullptr);  // NOLINT(concurrency-mt-unsafe)
    execve(program.c_str(), argv.data(), envp.data());
    write_briefly(STDERR_FILENO, "trevallion-shell: cannot start the login screen\n");
    _exit(127);
  }
  // The program started, the shell only waits, signals and writes.
  confine::confine(confine::login_shell_calls());

  watched_child session(child, watched);
  session_clock clock(limits, start);
  int status = session.run(clock);
  // Whatever ended the program, an unanswerable kill too, the settings go back.
  if (have_settings) tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  if (session.ended() == session_end::idle)
    write_briefly(STDOUT_FILENO, timed_out_text(limits.idle));
  if (session.ended() == session_end::whole_time)
    write_briefly(STDOUT_FILENO, closed_text(limits.whole));
  return status;
}

}  // namespace trevallion::trap
