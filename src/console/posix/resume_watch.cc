#include "console/posix/resume_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/posix/stop_signal.h"

namespace trevallion {
namespace {

// Set by the handler, taken by `wait_for_input`: a handler can reach only
// what lives at namespace scope.
volatile std::sig_atomic_t continued = 0;

extern "C" void note_continued_signal(int) { continued = 1; }

// What the SIGTSTP handler writes, and where: set before it is installed and
// left alone while it is.
erase_on_stop stop_erase{};

void install_erase_and_stop();

// Ctrl-Z at the prompt: the terminal dropped what was typed of the line,
// but its echo stands on the screen while the shell has the terminal, for
// the shell's lines to scroll into the history. Only async-signal-safe
// calls here.
//
// SIGTTOU is blocked while this runs (see `install_stop_safe`), so that a
// write from the background cannot stop it a second time.
extern "C" void erase_and_stop(int signal_number) {
  int saved_errno = errno;
  if (tcgetpgrp(stop_erase.fd) == getpgrp()) {
    // Nothing is left to do with a failed write: the stop comes anyway.
    [[maybe_unused]] ssize_t ignored =
        ::write(stop_erase.fd, stop_erase.erase.data(), stop_erase.erase.size());
  }
  stop_by_default(signal_number);
  // Continued: SIGCONT's handler has noted it already where it could.
  install_erase_and_stop();
  errno = saved_errno;
}

void install_erase_and_stop() { install_stop_safe(SIGTSTP, erase_and_stop); }

bool in_foreground(int fd) {
  pid_t group = tcgetpgrp(fd);
  // Not our controlling terminal: no job control, so no background either.
  return group == -1 || group == getpgrp();
}

// A read of the terminal from the background raises SIGTTIN, which stops
// the process, before it looks for input; one of no bytes takes nothing
// from whoever reads the terminal then. Done with SIGCONT unblocked, so
// that the continuing is noted as it comes. Returns false where the
// terminal let the read through or failed it instead, as it does when
// SIGTTIN is ignored: waiting on would then spin.
bool stopped_by_the_terminal(int fd, const sigset_t& waiting_mask) {
  sigset_t kept;
  // The program has one thread, so its mask is the process's.
  sigprocmask(SIG_SETMASK, &waiting_mask, &kept);  // NOLINT(concurrency-mt-unsafe)
  char none = 0;
  ssize_t got = ::read(fd, &none, 0);
  int error = errno;
  sigprocmask(SIG_SETMASK, &kept, nullptr);  // NOLINT(concurrency-mt-unsafe)
  // Continued, the read ends (EINTR) or is restarted, and returns nothing
  // once the terminal is the process's again.
  return (got < 0 && error == EINTR) || in_foreground(fd);
}

}  // namespace

void note_continued() { continued = 1; }

resume_watch::resume_watch() {
  continued = 0;
  sigaction(SIGCONT, nullptr, &previous_action_);
  if (previous_action_.sa_handler != SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = note_continued_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read stopped in the background ends when continued.
    action.sa_flags = 0;
    sigaction(SIGCONT, &action, nullptr);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCONT);
  sigprocmask(SIG_BLOCK, &blocked, &previous_mask_);  // NOLINT(concurrency-mt-unsafe)
  waiting_mask_ = previous_mask_;
  sigdelset(&waiting_mask_, SIGCONT);
}

resume_watch::resume_watch(erase_on_stop stop) : resume_watch() {
  sigaction(SIGTSTP, nullptr, &previous_stop_action_);
  // A stop ignored by whoever started us stays ignored.
  if (previous_stop_action_.sa_handler == SIG_IGN) return;
  stop_erase = stop;
  install_erase_and_stop();
  erases_on_stop_ = true;
}

resume_watch::~resume_watch() {
  if (erases_on_stop_) sigaction(SIGTSTP, &previous_stop_action_, nullptr);
  sigaction(SIGCONT, &previous_action_, nullptr);
  sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);  // NOLINT(concurrency-mt-unsafe)
}

input_wait resume_watch::wait_for_input(int fd) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    // The flag first, then where the process stands: a stop and a `bg`
    // after a look at the terminal would leave that look out of date, but
    // one after the flag was taken sets it again.
    if (continued != 0) {
      continued = 0;
      if (in_foreground(fd)) return input_wait::resumed;
    }
    if (!in_foreground(fd)) {
      if (!stopped_by_the_terminal(fd, waiting_mask_)) return input_wait::input;
      continue;
    }
    // SIGCONT is let through only while this waits, and ends the wait; one
    // that came since the flag was looked at is pending, and ends it at once.
    int ready = ppoll(&entry, 1, nullptr, &waiting_mask_);
    // Input there while in the background is the shell's: the loop's top
    // stops the process until the terminal is its own.
    if (ready > 0 && in_foreground(fd)) return input_wait::input;
    if (ready < 0 && errno != EINTR) return input_wait::input;
  }
}

}  // namespace trevallion
