#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trevallion {

/// The first fault of a run, kept for the console to report once, when the
/// run ends. Later faults are not kept: they tend to follow from the first.
class first_fault {
 public:
  /// Remembers that writing standard output failed with the system's error
  /// number `error`, unless `error` is 0 or a fault is remembered already.
  void note_output(int error) { note("cannot write standard output", error); }

  /// The same for reading standard input.
  void note_input(int error) { note("cannot read standard input", error); }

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
