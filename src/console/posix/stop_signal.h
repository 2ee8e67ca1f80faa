#pragma once

namespace trevallion {

// What the handlers of the terminal layer share: each does a little of its
// own (puts the terminal's settings back, empties the screen), then lets the
// signal do what it would have done without them. Only async-signal-safe
// calls here.

/// Installs `handler` for `signal_number`, with interrupted calls restarted
/// and SIGTTOU blocked while it runs: in a job of several processes the
/// shell may take the terminal back before this process has stopped, and a
/// terminal call from the background would then stop it a second time, so
/// that the `fg` meant for this stop is spent on that one.
void install_stop_safe(int signal_number, void (*handler)(int));

/// Gives `signal_number` its default action back and raises it again:
/// delivered once the handler that calls this returns, or at once where it
/// is not blocked.
void raise_by_default(int signal_number);

/// From inside the handler of a stop signal (SIGTSTP), which blocks it:
/// stops the process as the default action would, and returns once the
/// process is continued, with the signal's default action in place for the
/// caller to take over again.
void stop_by_default(int signal_number);

}  // namespace trevallion
