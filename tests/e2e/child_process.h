#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process_status.h"
#include "screen.h"

namespace trevallion::e2e {

/// How the program's standard input is set up.
enum class input_kind { pipe, closed, directory };
/// How its standard output is set up. `slow_pipe` is a pipe of one page in
/// non-blocking mode, as a process sharing it may leave it, whose reader
/// takes a little at a time: writes then take only part of what they are
/// given, or fail with EAGAIN.
enum class output_kind { pipe, full_device, broken_pipe, slow_pipe };

/// A program to start: `argv[0]` is the file executed, and `environment`
/// adds NAME=value entries to the few the tests set.
struct program_command {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
};

/// The POSIX build of trevallion, the one this test binary was built with.
program_command posix_program();

struct piped_run {
  std::string output;
  std::string errors;
  int wait_status = 0;  ///< as waitpid() gives it
  process_status status() const { return process_status(wait_status); }
};

/// Runs the program with `input` written to its standard input (or that
/// input set up as `in` says) and collects what it writes.
piped_run run_piped(const program_command& program, std::string_view input,
                    input_kind in = input_kind::pipe, output_kind out = output_kind::pipe,
                    const std::vector<std::string>& arguments = {});

/// The same, for the POSIX build.
inline piped_run run_piped(std::string_view input, input_kind in = input_kind::pipe,
                           output_kind out = output_kind::pipe,
                           const std::vector<std::string>& arguments = {}) {
  return run_piped(posix_program(), input, in, out, arguments);
}

/// How a `terminal_run` starts its program.
struct terminal_setup {
  program_command program = posix_program();
  /// LANG; no other locale variable is set.
  std::string lang = "C.UTF-8";
  std::string term = "xterm";
  /// The terminal's height and width.
  int rows = 24;
  int columns = 80;
  /// Whether its screen moves what a clear erases into its history (see
  /// `screen`).
  bool keeps_cleared = false;
  /// Standard input from a pipe that `feed()` writes to, instead of the
  /// terminal.
  bool input_from_pipe = false;
  /// That pipe in non-blocking mode, as a program sharing it might leave it.
  bool nonblocking_input = false;
  /// Standard output into a pipe that `piped_output()` collects, instead of
  /// the terminal; standard error stays on the terminal.
  bool output_to_pipe = false;
  /// Signals the program starts with ignored, as under `nohup`.
  std::vector<int> ignored_signals;
  /// Start it allowed core files as large as the hard limit lets them be
  /// (`ulimit -c unlimited`); otherwise its core limit is 0.
  /// `directory`, if given, is its working folder.
  bool core_files_allowed = false;
  std::string directory;
  /// Start it as this user and group, when the test runs as root; as the
  /// test's own otherwise.
  std::optional<uid_t> user;
  gid_t group = 0;
  /// Start it, and all it starts, on one processor: the lowest of those the
  /// test may use.
  bool one_processor = false;
  /// Start the terminal with settings no program would choose for itself
  /// (see `unusual_settings`), so that settings put back by rule rather
  /// than as found show.
  bool unusual_settings = true;
  /// Input flags set and cleared after that, before the program starts, as
  /// an ssh client copies its own terminal's (`-icrnl`, `igncr`).
  tcflag_t input_flags_set = 0;
  tcflag_t input_flags_cleared = 0;
  /// Local flags cleared likewise (`-echo`, `-icanon`).
  tcflag_t local_flags_cleared = 0;
  /// Arguments for stty(1), run on the terminal after all that, before the
  /// program starts (`raw`, `-opost`); none runs it not at all.
  std::vector<std::string> stty;
  /// Where `argv` reaches the program outside the terminal's session (an
  /// ssh client, `login`, `su`), the processes beyond the session that
  /// belong to the run: those of the account the program runs as. Of those
  /// it names, the ones older than the run are left out. The run is then
  /// taken for at rest as `terminal_run::at_rest` says for such a run.
  std::function<std::vector<pid_t>()> further_processes;
};

/// The settings a terminal_run's terminal starts with by default: reads
/// that may return nothing after 0.7 s (VMIN 0, VTIME 7), control
/// characters echoed as themselves (no ECHOCTL), Ctrl-H to erase and Ctrl-Y
/// to kill a line.
void make_unusual(termios& settings);

/// The program on a pseudo-terminal of `rows` rows and `columns` columns, as its
/// controlling terminal in a session of its own, with what it writes there
/// drawn on a `screen`.
class terminal_run {
 public:
  explicit terminal_run(terminal_setup setup = {});
  /// Starts `program` with LANG set to `lang`.
  explicit terminal_run(std::string lang, const program_command& program = posix_program());
  ~terminal_run();
  terminal_run(const terminal_run&) = delete;
  terminal_run& operator=(const terminal_run&) = delete;

  /// Sends `keys` as if typed.
  void type(std::string_view keys);

  /// Draws what has been written so far, then resizes the screen and the
  /// terminal, as a user resizing the window: the program's foreground
  /// process group is sent SIGWINCH.
  void resize(int rows, int columns);

  /// Writes `bytes` to the input pipe (with `input_from_pipe`).
  void feed(std::string_view bytes);
  /// Closes the input pipe.
  void end_feed();

  /// Reads and draws output until `done` holds for the screen. Fails, with
  /// the screen it saw, once the program has come to rest without it (see
  /// `at_rest`), or when it still does not hold after `limit` (a guard
  /// against hanging, not a timing). `awaited` names what was waited for,
  /// for that message.
  /// Whatever has arrived is drawn before `done` is first asked, so it never
  /// judges a screen older than the output at hand; a condition that an
  /// earlier screen could meet too must still look only at what came after
  /// the action (see `mark`).
  ::testing::AssertionResult wait_for(const std::function<bool(const screen&)>& done,
                                      std::string_view awaited = "the screen awaited",
                                      std::chrono::seconds limit = std::chrono::seconds(30));
  ::testing::AssertionResult wait_for(const std::function<bool(const screen&)>& done,
                                      std::chrono::seconds limit) {
    return wait_for(done, "the screen awaited", limit);
  }

  /// The same with no look for rest: for a screen that a clock brings (the
  /// login shell's limits), to a run that may rest until it strikes. Fails,
  /// with the screen it saw, when `done` still does not hold after `limit`.
  ::testing::AssertionResult wait_out(const std::function<bool(const screen&)>& done,
                                      std::string_view awaited, std::chrono::seconds limit);

  /// Whether the program has come to rest: its terminal's session holds the
  /// program, and every process of it has ended, is stopped, or sleeps in a
  /// wait with no time limit (as far as /proc lets the test see), with
  /// nothing written and no process woken for a settling time. Then nothing
  /// more comes until the test does something. Empty when it has not; what
  /// it rests in ("waiting for input", "stopped", "ended") otherwise.
  ///
  /// A run with further processes (see `terminal_setup`) is at rest once
  /// the process started has ended and the terminal has hung up; or once
  /// the program (a `trevallion` of the session or of the further ones) has
  /// ended, is stopped, or sleeps in a wait with no time limit and is not
  /// woken, while every other process of both is asleep or stopped, none
  /// comes or goes and nothing is written, for three times the settling
  /// time. Those others (ssh and sshd with their keepalives, the login
  /// shell looking at its clock every second) sleep with time limits but
  /// write nothing until the test acts or a limit strikes (see `wait_out`),
  /// and each runs while it carries what is typed or written across the two
  /// terminals: none is asleep while an answer is on its way.
  std::string at_rest();

  /// The screen as drawn now, where the cursor stands and the last bytes
  /// written, for a failure message.
  std::string picture() const;

  /// Where the output stands now: all that is written from here on lies
  /// beyond it. Noted before an action, it tells the answer from what came
  /// before.
  std::size_t mark() const { return output_.size(); }

  /// Waits until `text` has been written beyond `mark`.
  ::testing::AssertionResult wait_for_output(std::size_t mark, std::string_view text);

  /// Waits until `text` stands on row `row` of the screen.
  ::testing::AssertionResult wait_for_row(int row, std::string_view text);

  /// Reads and draws output until the program has ended and the terminal
  /// reports that no one holds it any more, so that nothing written is left
  /// unread; returns how the program ended, or that it is still running
  /// once it has come to rest without ending (the screen then printed) or
  /// after the guard time.
  process_status wait_for_exit();

  /// Sends signal `number` to the program, and waits until it is no longer
  /// pending: handled, or thrown away as ignored. So what the test does next
  /// comes after the signal has had its effect. False if it could not be
  /// sent, or is still pending after a guard time.
  [[nodiscard]] bool signal(int number);

  pid_t pid() const { return pid_; }

  /// The terminal's settings as they are now.
  termios settings() const;
  /// The terminal's settings before the program started.
  const termios& settings_before() const { return before_; }

  /// How many bytes typed are still waiting to be read from the terminal.
  int unread_input() const;

  const screen& shown() const { return screen_; }
  /// Every byte the program has written to the terminal so far, each with
  /// the time it was read from it.
  const std::string& output() const { return output_; }
  const std::vector<std::chrono::steady_clock::time_point>& output_times() const {
    return output_times_;
  }
  /// Every byte written to the output pipe so far (with `output_to_pipe`).
  const std::string& piped_output() const { return piped_output_; }

 private:
  void pump(int wait_ms);
  // What the test does may wake the program only a little later: the
  // settling time counts from it.
  void something_done() { still_wake_ups_ = -1; }
  struct session_look {
    bool holds_program = false;
    bool still = false;  // every process ended, stopped or in an endless wait
    std::string rests_in;
    long long wake_ups = 0;
  };
  session_look look_at_session() const;
  session_look look_with_further() const;
  ::testing::AssertionResult wait(const std::function<bool(const screen&)>& done,
                                  std::string_view awaited, std::chrono::seconds limit,
                                  bool ends_at_rest);
  void drain_pipe();
  int open_terminal() const;

  int master_ = -1;
  std::string slave_name_;
  int feed_ = -1;
  int piped_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool hung_up_ = false;
  termios before_{};
  screen screen_;
  std::string output_;
  std::vector<std::chrono::steady_clock::time_point> output_times_;
  std::string piped_output_;
  // Since when the session has looked the same and still.
  std::chrono::steady_clock::time_point still_since_{};
  long long still_wake_ups_ = -1;
  std::size_t still_output_ = 0;
  std::function<std::vector<pid_t>()> further_;
  // When the process started was, in /proc's clock ticks.
  unsigned long long started_ = 0;
};

/// Makes the calling process `user` and `group` alone, with no other group;
/// false if it may not (only root may). Async-signal-safe, for a child
/// between fork() and exec().
bool become(uid_t user, gid_t group);

/// Whether two sets of terminal settings are the same in every field.
bool same_settings(const termios& a, const termios& b);

}  // namespace trevallion::e2e
