#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace trevallion {

/// Where the console stands when a stop (Ctrl-Z) comes.
enum class console_phase {
  writing,    ///< a stop just stops
  in_burst,   ///< a stop just stops; once continued the burst goes on at its pace
  at_prompt,  ///< a stop or an end first writes `erase_at_prompt`
  in_pause,
};

/// The terminal's settings while a phase lasts.
enum class terminal_mode : std::uint8_t {
  as_found = 0,  ///< as the caller left them
  own,           ///< `own_settings`
  own_line,      ///< `own_line_settings`
};

/// `own_line_settings` with output flow control off too, so Ctrl-S and
/// Ctrl-Q are keys; Ctrl-C, Ctrl-\ and Ctrl-Z still signal.
termios own_settings(const termios& found);

/// `found` with canonical mode and echo off, CR and LF as they come (no
/// icrnl, inlcr, igncr), one-byte reads, and LF written as CR LF (opost,
/// onlcr, no ocrnl). Output flow control stays as found: a serial terminal
/// catching up with a burst may still hold it with Ctrl-S.
termios own_line_settings(const termios& found);

/// What ended a wait for input on the terminal.
enum class input_wait {
  input,  ///< input to read, or a failed wait that a read will explain
  /// Stopped and continued (or a stop tried that could not be taken), and in
  /// the foreground: the screen may have been written over.
  resumed,
  resized,  ///< SIGWINCH
};

/// Written at the prompt before a stop (emptying the screen in place) and
/// an ending signal (emptying the prompt's row), so the shell's lines then
/// scroll nothing typed into the history.
struct erase_at_prompt {
  int fd = -1;
  std::string_view before_stop;  // must outlive the job control
  std::string_view before_end;   // likewise
};

/// Job control for the whole run: the one owner of SIGTSTP, SIGCONT,
/// SIGWINCH, the ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and the
/// terminal's settings. At most one lives at a time (else std::logic_error).
///
/// - The settings found go back at the destructor, before an ending signal
///   and before a stop; the program's own return on a continue once the
///   process is the foreground, not before.
/// - At the prompt in the foreground the code, not a handler, first writes
///   `erase_at_prompt`: there these signals are held for the wait for input.
/// - A stop the kernel discards (an orphaned process group, as under an ssh
///   forced command, a systemd unit or `setsid`) counts as stop and continue.
/// - A signal found ignored or blocked stays so, but for SIGCONT and SIGWINCH:
///   always taken and unblocked, to show the screen again. All is put back.
///
/// Handlers reach the live one through a static pointer and make only
/// async-signal-safe calls. For a process of one thread.
class job_control {
 public:
  /// `terminal`: the one the program reads, or -1 (signals are taken all the
  /// same; nothing is set or waited for).
  explicit job_control(int terminal, erase_at_prompt erase = {},
                       terminal_mode run_mode = terminal_mode::as_found);
  ~job_control();
  job_control(const job_control&) = delete;
  job_control& operator=(const job_control&) = delete;

  class phase;

  /// While the phase lives the console is at `where`, the terminal in `mode`
  /// (or as now); afterwards both as before.
  [[nodiscard]] phase enter(console_phase where, terminal_mode mode);
  [[nodiscard]] phase enter(console_phase where);

  /// Stops as a read would (SIGTTIN) while in the background: a job left
  /// running after `bg` must not write over the shell's screen. Returns at
  /// once where the terminal lets such a read through or fails it.
  void wait_until_foreground();

  /// Shared by the handlers and the code; in job_control.cc.
  struct run_state;

 private:
  std::unique_ptr<run_state> state_;
};

class job_control::phase {
 public:
  ~phase();
  phase(const phase&) = delete;
  phase& operator=(const phase&) = delete;

  /// Whether a continue (or a stop tried) came since the start or last ask.
  bool continued();

  /// Now at `where`, in the same phase: `continued` and `wait_for_input`
  /// still count from its start.
  void move_to(console_phase where);

  /// Waits for input, for the foreground again after a continue, or for a
  /// resize there. In the background it stops (SIGTTIN) without reading and
  /// waits on after `fg`; where the terminal lets such a read through or
  /// fails it, returns `input` for a read to meet. No terminal: `input`.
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
