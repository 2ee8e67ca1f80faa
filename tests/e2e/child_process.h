#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace trevallion::e2e {

/// How the program's standard input is set up.
enum class input_kind { pipe, closed, directory };
/// How its standard output is set up.
enum class output_kind { pipe, full_device, broken_pipe };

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

/// The program on a pseudo-terminal of 24 rows and 80 columns, as its
/// controlling terminal, with its output drawn on a `screen`.
class terminal_run {
 public:
  /// Starts `program` with LANG set to `lang` and no other locale
  /// variable.
  explicit terminal_run(std::string lang = "C.UTF-8", const program_command& program = posix_program());
  ~terminal_run();
  terminal_run(const terminal_run&) = delete;
  terminal_run& operator=(const terminal_run&) = delete;

  /// Sends `keys` as if typed.
  void type(std::string_view keys);

  /// Reads and draws output until `done` holds for the screen; false if it
  /// still does not after `limit` (a guard against hanging, not a timing).
  bool wait_for(const std::function<bool(const screen&)>& done,
                std::chrono::seconds limit = std::chrono::seconds(30));

  /// Waits until `text` stands on row `row` of the screen.
  bool wait_for_row(int row, std::string_view text);

  /// Reads and draws output until the program has ended; returns its
  /// waitpid() status, or -1 if it is still running after the guard time.
  int wait_for_exit();

  /// Sends signal `number` to the program.
  void signal(int number);

  /// The terminal's settings as they are now.
  termios settings() const;
  /// The terminal's settings before the program started.
  const termios& settings_before() const { return before_; }

  /// How many bytes typed are still waiting to be read from the terminal.
  int unread_input() const;

  const screen& shown() const { return screen_; }
  /// Every byte the program has written so far.
  const std::string& output() const { return output_; }

 private:
  void pump(int wait_ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios before_{};
  screen screen_;
  std::string output_;
};

/// Whether two sets of terminal settings are the same in every field.
bool same_settings(const termios& a, const termios& b);

}  // namespace trevallion::e2e
