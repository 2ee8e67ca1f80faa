#pragma once

#include <string>
#include <string_view>

namespace trevallion {

/// The login screen since its last clear, as the loop wrote it: its texts,
/// and each line typed shown as the loop took it, for a console that must
/// show the screen again. It never holds anything typed: a keyword shows as
/// the loop's own word, any other line as nothing.
class screen_model {
 public:
  void cleared() { on_screen_.clear(); }

  void wrote(std::string_view text) { on_screen_ += text; }

  /// A line ended with Enter, shown as `shown_as`: the loop's word or nothing.
  void line_typed(std::string_view shown_as) {
    on_screen_ += shown_as;
    on_screen_ += '\n';
  }

  std::string_view on_screen() const { return on_screen_; }

 private:
  std::string on_screen_;
};

}  // namespace trevallion
