#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace trevallion {

/// Where the console stands, as a stop (Ctrl-Z) finds it.
enum class console_phase {
  /// Writing its texts and clears: a stop just stops.
  writing,
  /// Showing a burst: a stop just stops, and the burst goes on at its pace
  /// from where it stands once continued.
  in_burst,
  /// Waiting for a line at the prompt: a stop empties the screen in place
  /// first, and an ending signal the prompt's row (where job control is
  /// given something to write for that), so that the shell's lines scroll
  /// nothing typed into the history.
  at_prompt,
  /// Waiting for a key in the pause.
  in_pause,
};

/// The terminal's settings while a phase lasts.
enum class terminal_mode : std::uint8_t {
  /// As the caller left them.
  as_found = 0,
  /// The program's own: every key handed over as it is pressed, nothing
  /// echoed (see `own_settings`).
  own,
  /// The program's own for reading a line itself: the same, but output flow
  /// control as found (see `own_line_settings`).
  own_line,
};

/// The program's own settings, made from those found: those of
/// `own_line_settings`, and output flow control off too, so that Ctrl-S and
/// Ctrl-Q are keys; nothing else changes, so Ctrl-C, Ctrl-\ and Ctrl-Z still
/// signal.
termios own_settings(const termios& found);

/// The program's own settings for reading a line itself, made from those
/// found: canonical mode and echo off, CR and LF handed over as they come
/// (no `icrnl`, `inlcr` or `igncr`), reads that return one byte as soon as it
/// comes, output processing on with LF written as CR LF (`opost`, `onlcr`,
/// no `ocrnl`). Output flow control stays as found: a serial terminal that holds
/// the output with Ctrl-S while it catches up with a burst still may.
termios own_line_settings(const termios& found);

/// What ended a wait for input on the terminal.
enum class input_wait {
  /// There is input to read, or the wait failed and a read will tell why.
  input,
  /// The process has been stopped and continued, or a stop it could not
  /// take was tried (see `job_control`), and the terminal is its own: what
  /// it had on the screen may have been written over or emptied.
  resumed,
  /// The terminal's window has changed its size (SIGWINCH).
  resized,
};

/// What is written to the terminal at the prompt: before a stop, something
/// that empties the screen in place; before an ending signal ends the
/// process, something that empties the prompt's row.
struct erase_at_prompt {
  int fd = -1;
  std::string_view before_stop;  // must outlive the job control
  std::string_view before_end;   // likewise
};

/// Job control for the whole run: the one owner of SIGTSTP, SIGCONT,
/// SIGWINCH and the signals that end the process (SIGINT, SIGTERM, SIGHUP,
/// SIGQUIT), and of the terminal's settings. There is at most one alive at a
/// time; a second one is refused with std::logic_error.
///
/// - While it lives the terminal is in `run_mode`, or in that of the phase
///   entered. The settings found when it came alive are put back on every
///   way out: by the destructor, before an ending signal ends the process as
///   it would have anyway, and before a stop; while the program's own
///   settings are in force, they are taken again on every continue once the
///   process is the terminal's foreground, and not before.
/// - At the prompt, where the process is the terminal's foreground, a stop
///   first writes `erase_at_prompt::before_stop`, and an ending signal
///   `before_end`. Those writes are the code's, not the handlers': at the
///   prompt these signals are held until the phase's wait for input, or its
///   end, takes them.
/// - A stop the kernel cannot carry out (the process group is orphaned: the
///   program leads its own session, as under a forced ssh command, a
///   systemd unit or `setsid`, and the kernel discards the stop) counts as
///   a stop and continue: the erased screen is shown again.
/// - A SIGTSTP, SIGINT, SIGTERM, SIGHUP or SIGQUIT that was ignored when it
///   came alive stays ignored, and one that was blocked stays blocked.
///   SIGCONT and SIGWINCH are taken whatever they were, and unblocked for
///   the run: the program must hear of them to show its screen again.
///   Everything is put back by the destructor.
///
/// The handlers reach the one alive through a static pointer, and use only
/// async-signal-safe calls. For a process of one thread.
class job_control {
 public:
  /// `terminal` is the terminal the program reads, or -1 where its input is
  /// not a terminal (the signals are taken all the same, and nothing is
  /// waited for or set).
  explicit job_control(int terminal, erase_at_prompt erase = {},
                       terminal_mode run_mode = terminal_mode::as_found);
  ~job_control();
  job_control(const job_control&) = delete;
  job_control& operator=(const job_control&) = delete;

  class phase;

  /// While the phase returned lives, the console stands at `where`, with
  /// the terminal in `mode` (or in the mode in force); after it, where it
  /// stood before, in the mode it had.
  [[nodiscard]] phase enter(console_phase where, terminal_mode mode);
  [[nodiscard]] phase enter(console_phase where);

  /// Stops the process as a read of the terminal there would (SIGTTIN), for
  /// as long as it is in the terminal's background: left running after
  /// `bg`, it must not write over the shell's screen. Returns at once in the
  /// foreground, and where the terminal lets such a read through or fails it
  /// (SIGTTIN ignored, an orphaned process group).
  void wait_until_foreground();

  /// What the handlers share with the code; opaque, in job_control.cc.
  struct run_state;

 private:
  std::unique_ptr<run_state> state_;
};

/// A phase of the console, from `job_control::enter`.
class job_control::phase {
 public:
  ~phase();
  phase(const phase&) = delete;
  phase& operator=(const phase&) = delete;

  /// Whether the process was continued (or a stop tried) since the phase
  /// began or this was last asked.
  bool continued();

  /// The console stands at `where` from now on, in the same phase: what
  /// `continued` and `wait_for_input` tell still counts from its start.
  void move_to(console_phase where);

  /// Waits for input on the terminal, for the process to be its foreground
  /// again after a continue (since the phase began or the last wait), or
  /// for a resize while it is. In the background it stops as a read would
  /// (SIGTTIN) without reading, and waits on after `fg`; where the terminal
  /// lets such a read through or fails it, returns `input` for a read to
  /// meet that. Without a terminal, returns `input` at once.
  input_wait wait_for_input();

 private:
  friend class job_control;
  phase(run_state& state, console_phase where, terminal_mode mode);

  run_state& state_;
  sig_atomic_t phase_before_;
  sig_atomic_t mode_before_;
  sig_atomic_t continues_seen_;
  sig_atomic_t resizes_seen_;
};

}  // namespace trevallion
