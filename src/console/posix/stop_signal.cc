#include "console/posix/stop_signal.h"

#include <signal.h>

#include <csignal>

namespace trevallion {

void install_stop_safe(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Neither call fails for a signal that could be caught, and a handler would
// have no one to tell.
void raise_by_default(int signal_number) {
  static_cast<void>(std::signal(signal_number, SIG_DFL));
  static_cast<void>(std::raise(signal_number));
}

void stop_by_default(int signal_number) {
  raise_by_default(signal_number);  // pending: the handler blocks it
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  // The program has one thread, so its mask is the process's.
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // NOLINT(concurrency-mt-unsafe); it stops here
}

}  // namespace trevallion
