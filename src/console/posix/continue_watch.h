#pragma once

#include <signal.h>

namespace trevallion {

/// While alive, tells whether the process was stopped and continued: it
/// keeps SIGCONT blocked, so that one that came stays pending until asked
/// about, and the destructor puts the signal mask back as it was. The
/// continue itself happens whatever the mask. For a process of one thread.
class continue_watch {
 public:
  continue_watch();
  ~continue_watch();
  continue_watch(const continue_watch&) = delete;
  continue_watch& operator=(const continue_watch&) = delete;

  /// Whether SIGCONT came since this was last asked, or since the watch
  /// began. One that came is let through to whatever the process does with
  /// it (by default nothing), not swallowed.
  bool continued();

 private:
  sigset_t before_{};
};

}  // namespace trevallion
