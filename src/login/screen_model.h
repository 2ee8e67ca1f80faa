#pragma once

#include <string>
#include <string_view>

namespace trevallion {

/// What stands on the login screen since it was last cleared, as the loop
/// wrote it: its own texts, in order, and each line typed there, shown as
/// what the loop took it for. A console that must show the screen again
/// (someone else wrote over it while the program was stopped) is handed
/// `on_screen()`.
///
/// It never holds anything typed: a line the loop understood shows as the
/// loop's own word for it (a keyword, from the loop's texts), any other line
/// as nothing, so that a secret can never be shown again from here.
class screen_model {
 public:
  /// The screen was emptied.
  void cleared() { on_screen_.clear(); }

  /// `text` was written after what stands there.
  void wrote(std::string_view text) { on_screen_ += text; }

  /// A line was typed after what stands there and ended with Enter, and
  /// shows as `shown_as`: the loop's own word for it, or nothing.
  void line_typed(std::string_view shown_as) {
    on_screen_ += shown_as;
    on_screen_ += '\n';
  }

  /// The screen as it stands, from the top left corner, as written.
  std::string_view on_screen() const { return on_screen_; }

 private:
  std::string on_screen_;
};

}  // namespace trevallion
