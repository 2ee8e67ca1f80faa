#pragma once

#include <signal.h>

#include <string_view>

namespace trevallion {

/// What ended a wait for input on a terminal.
enum class input_wait {
  /// There is input to read, or the wait failed and a read will tell why.
  input,
  /// The process has been stopped and continued, and the terminal is its
  /// own again: whatever it had on the screen may have been drawn over.
  resumed,
};

/// What a watch writes to the terminal `fd` when Ctrl-Z stops the process
/// in its foreground: something that empties the screen in place, so that
/// what the shell prints next scrolls nothing typed into the history.
struct erase_on_stop {
  int fd = -1;
  std::string_view erase;  // must outlive the watch
};

/// While alive, notes when the process is continued after a stop (SIGCONT),
/// so that `wait_for_input` can tell. SIGCONT's handler does nothing but set
/// a flag; outside `wait_for_input` the signal is blocked, so that none is
/// missed between a look at the flag and the wait. SIGCONT's default action,
/// the continuing itself, is not delayed by that. A SIGCONT that was ignored
/// when the watch came alive stays ignored, and goes unnoticed. Only one may
/// be alive at a time.
class resume_watch {
 public:
  resume_watch();
  /// As the other, and SIGTSTP also gets a handler that writes
  /// `stop.erase` to `stop.fd` (with write(), only where the process is the
  /// terminal's foreground), then stops the process as the default action
  /// would, and after the continuing takes its place again. A SIGTSTP that
  /// was ignored when the watch came alive stays ignored. No other SIGTSTP
  /// handler may be alive meanwhile.
  explicit resume_watch(erase_on_stop stop);
  ~resume_watch();
  resume_watch(const resume_watch&) = delete;
  resume_watch& operator=(const resume_watch&) = delete;

  /// Waits until the terminal `fd` has input to read, or until the process,
  /// continued since the watch came alive or the last wait ended, is the
  /// terminal's foreground process group. In the background, where a read
  /// of the terminal would stop the process (SIGTTIN), it stops the process
  /// the same way without reading anything, and waits on after the `fg` that
  /// continues it; where the terminal lets such a read through or fails it,
  /// the wait ends, for a read to do what the terminal makes of it.
  input_wait wait_for_input(int fd);

 private:
  struct sigaction previous_action_ {};
  struct sigaction previous_stop_action_ {};
  bool erases_on_stop_ = false;
  sigset_t previous_mask_{};
  sigset_t waiting_mask_{};  // the previous mask, SIGCONT unblocked
};

/// For a SIGCONT handler that takes over from a watch's own: notes the
/// continuing, as the watch's handler would have. Async-signal-safe.
void note_continued();

}  // namespace trevallion
