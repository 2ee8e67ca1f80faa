#include "console/posix/resume_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace trevallion {
namespace {

// What the job-control parent saw, as its exit status.
enum outcome : int {
  as_it_should_be = 0,
  not_watching = 1,
  not_stopped = 2,
  resumed_in_the_background = 3,
  not_stopped_by_its_read = 4,
  resume_not_told = 5,
  input_not_told = 6,
  did_not_end_well = 7,
};

// The watched wait, in a process group of its own that takes the terminal:
// reports "w" on `report` once watching, then what ends each wait, "r" for
// resumed and "i" for input, until there is input.
[[noreturn]] void run_watched(int terminal, int report) {
  setpgid(0, 0);
  tcsetpgrp(terminal, getpgrp());
  static_cast<void>(std::signal(SIGTTOU, SIG_DFL));  // cannot fail for SIGTTOU
  {
    resume_watch watch;
    [[maybe_unused]] ssize_t said = write(report, "w", 1);
    for (;;) {
      bool resumed = watch.wait_for_input(terminal) == input_wait::resumed;
      said = write(report, resumed ? "r" : "i", 1);
      if (!resumed) break;
    }
  }
  _exit(0);
}

// The next report, or 0 when none comes within a guard against hanging.
char next_report(int report) {
  pollfd entry{report, POLLIN, 0};
  char byte = 0;
  if (poll(&entry, 1, 10000) != 1 || read(report, &byte, 1) != 1) return 0;
  return byte;
}

bool nothing_reported(int report) {
  pollfd entry{report, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

// The signal that stopped `pid` next, or 0 if it ends or is not stopped
// within a guard against hanging.
int next_stop(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (got == pid) return WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
    if (got < 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// A shell in miniature, leading the terminal's session: stops the watched
// wait and continues it, in the background first when `bg`, then in the
// foreground; then types a line.
[[noreturn]] void run_shell(int terminal, int master, bool bg) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  // A shell's own terminal changes go through. Cannot fail for SIGTTOU.
  static_cast<void>(std::signal(SIGTTOU, SIG_IGN));
  int report[2];
  if (pipe(report) != 0) _exit(did_not_end_well);
  pid_t watched = fork();
  if (watched == 0) run_watched(terminal, report[1]);
  setpgid(watched, watched);
  if (next_report(report[0]) != 'w') _exit(not_watching);

  kill(watched, SIGTSTP);
  if (next_stop(watched) != SIGTSTP) _exit(not_stopped);
  if (bg) {
    tcsetpgrp(terminal, getpgrp());
    kill(watched, SIGCONT);
    // Stopped again, by the terminal, before it reports anything.
    if (next_stop(watched) != SIGTTIN) _exit(not_stopped_by_its_read);
    if (!nothing_reported(report[0])) _exit(resumed_in_the_background);
  }
  tcsetpgrp(terminal, watched);
  kill(watched, SIGCONT);
  if (next_report(report[0]) != 'r') _exit(resume_not_told);
  if (write(master, "line\n", 5) != 5 || next_report(report[0]) != 'i') _exit(input_not_told);
  int status = 0;
  waitpid(watched, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(did_not_end_well);
  _exit(as_it_should_be);
}

int outcome_for(bool bg) {
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return -1;
  pid_t shell = fork();
  if (shell < 0) return -1;
  if (shell == 0) run_shell(terminal, master, bg);
  int status = 0;
  waitpid(shell, &status, 0);
  close(master);
  close(terminal);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(resume_watch, tells_a_resume_in_the_foreground_then_input) {
  EXPECT_EQ(outcome_for(false), as_it_should_be);
}

TEST(resume_watch, is_stopped_by_the_terminal_in_the_background_until_fg) {
  EXPECT_EQ(outcome_for(true), as_it_should_be);
}

}  // namespace
}  // namespace trevallion
