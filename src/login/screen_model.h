#pragma once

#include <string>
#include <string_view>

namespace trevallion {

/// What stands on the login screen since it was last cleared, as the loop
/// drew it: its own texts, in order, and each line typed there, shown as
/// what the loop took it for. A console that must draw the screen again
/// (someone else drew over it while the program was stopped) is handed
/// `drawn()`.
///
/// It never holds anything typed: a line the loop understood shows as the
/// loop's own word for it (a keyword, from the loop's texts), any other line
/// as nothing, so that a secret can never be drawn again from here.
class screen_model {
 public:
  /// The screen was emptied.
  void cleared() { drawn_.clear(); }

  /// `text` was written after what stands there.
  void wrote(std::string_view text) { drawn_ += text; }

  /// A line was typed after what stands there and ended with Enter, and
  /// shows as `shown_as`: the loop's own word for it, or nothing.
  void line_typed(std::string_view shown_as) {
    drawn_ += shown_as;
    drawn_ += '\n';
  }

  /// The screen as it stands, from the top left corner, as written.
  std::string_view drawn() const { return drawn_; }

 private:
  std::string drawn_;
};

}  // namespace trevallion
