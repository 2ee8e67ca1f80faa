#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trevallion {

/// The first fault of a run, kept for the console to report once, when the
/// run ends. Later faults are not kept: they tend to follow from the first.
/// What every console does with its faults, on every platform.
class first_fault {
 public:
  /// Remembers that writing standard output failed with the system's error
  /// number `error`, unless `error` is 0 or a fault is remembered already.
  void note_output(int error) { note("cannot write standard output", error); }

  /// The same for reading standard input.
  void note_input(int error) { note("cannot read standard input", error); }

  /// A read failed with `error` after writes whose first failure so far
  /// failed with `output_error` (0 if none): that came first, and is the one
  /// remembered.
  void note_input_after_output(int output_error, int error) {
    note_output(output_error);
    note_input(error);
  }

  /// How a run ends: the first failed write so far (`output_error`, or 0)
  /// is noted, and if a fault is remembered, its line (see `message`), with
  /// `error_text` the system's words for an error number, is handed to
  /// `report`. Returns the exit status: 0 when every read and write
  /// succeeded, 1 otherwise.
  int finish(int output_error, const std::function<std::string(int)>& error_text,
             const std::function<void(std::string_view)>& report) {
    note_output(output_error);
    if (!noted()) return 0;
    report(message(error_text(error())));
    return 1;
  }

  bool noted() const { return fault_.has_value(); }

  /// The error number of the fault remembered; 0 if there is none.
  int error() const { return fault_ ? fault_->error : 0; }

  /// The line that reports the fault, with `error_text` the system's words
  /// for its error number: "trevallion: cannot ...: <error_text>\n".
  std::string message(std::string_view error_text) const {
    std::string line = "trevallion: ";
    if (fault_) line.append(fault_->what).append(": ");
    return line.append(error_text).append("\n");
  }

 private:
  struct fault {
    std::string_view what;
    int error;
  };

  void note(std::string_view what, int error) {
    if (!fault_ && error != 0) fault_ = fault{what, error};
  }

  std::optional<fault> fault_;
};

}  // namespace trevallion
