/*
 * Keeps written texts in one string and typed lines as offsets into it, which drawn() turns back
 * into line breaks.
 */
#include "console/screen_record.h"

namespace trevallion {

void screen_record::cleared() {
  // Texts and offsets go together: an offset past the end of `texts_` would make append() in
  // drawn() throw.
  texts_.clear();
  typed_at_.clear();
  keyword_.clear();
}

void screen_record::wrote(std::string_view text) { texts_ += text; }

void screen_record::line_typed() {
  typed_at_.push_back(texts_.size());
  // A keyword names the last line typed, not one typed after it.
  keyword_.clear();
}

void screen_record::understood(std::string_view keyword) {
  if (!typed_at_.empty()) keyword_ = keyword;
}

std::string screen_record::drawn() const {
  std::string screen;
  std::size_t from = 0;
  for (std::size_t line = 0; line < typed_at_.size(); ++line) {
    screen.append(texts_, from, typed_at_[line] - from);
    // Only the last typed line can carry the keyword.
    if (line + 1 == typed_at_.size()) screen += keyword_;
    screen += '\n';
    from = typed_at_[line];
  }
  screen.append(texts_, from);
  return screen;
}

}  // namespace trevallion
