/*
 * Blocks SIGCONT for the object's lifetime and asks sigpending whether one came, restoring the
 * saved mask at the end.
 */
#include "console/posix/continue_watch.h"

#include <pthread.h>

namespace trevallion {
namespace {

sigset_t continue_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCONT);
  return set;
}

}  // namespace

continue_watch::continue_watch() {
  sigset_t set = continue_signal();
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

continue_watch::~continue_watch() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

bool continue_watch::continued() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGCONT) != 1) return false;
  sigset_t set = continue_signal();
  // Unblocking delivers the pending SIGCONT before the call returns; blocking again holds a later
  // one for the next question.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return true;
}

}  // namespace trevallion
