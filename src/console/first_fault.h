#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trevallion {

/// The first fault of a run, for the console to report once at the end.
/// Later faults tend to follow from the first and are not kept.
class first_fault {
 public:
  /// Keeps a failed write (`error`), unless it is 0 or a fault is kept.
  void note_output(int error) { note("cannot write standard output", error); }

  /// The same for a failed read.
  void note_input(int error) { note("cannot read standard input", error); }

  /// A failed read after writes whose first failure was `output_error` (0 if
  /// none): the write's fault came first and is the one kept.
  void note_input_after_output(int output_error, int error) {
    note_output(output_error);
    note_input(error);
  }

  /// Notes `output_error`, then hands a kept fault's `message` to `report`.
  /// Returns the exit status: 0 when nothing failed, 1 otherwise.
  int finish(int output_error, const std::function<std::string(int)>& error_text,
             const std::function<void(std::string_view)>& report) {
    note_output(output_error);
    if (!noted()) return 0;
    report(message(error_text(error())));
    return 1;
  }

  bool noted() const { return fault_.has_value(); }

  /// 0 if none is kept.
  int error() const { return fault_ ? fault_->error : 0; }

  /// "trevallion: cannot ...: <error_text>\n".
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
