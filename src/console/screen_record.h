#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trevallion {

/// What the program itself has put on the screen since it was last cleared,
/// kept so that the screen can be drawn again once someone else has drawn
/// over it (a shell, while the program was stopped).
///
/// Only the program's own texts are kept. Of a line typed and echoed by the
/// terminal it keeps the place, never the text: drawn again, the line shows
/// as an empty one, unless the program understood it as a keyword, which is
/// its own word. Noise is not kept either: the screen is cleared after
/// every burst.
class screen_record {
 public:
  /// The screen was cleared: nothing on it is the program's any more.
  void cleared();

  /// The program wrote `text` after what it wrote before.
  void wrote(std::string_view text);

  /// A line was typed here, echoed by the terminal, ended by a line break.
  void line_typed();

  /// The last line typed was `keyword`, which the program understood.
  void understood(std::string_view keyword);

  /// The screen as it was drawn since the clear, top left corner first:
  /// the texts written, with a line break where each line was typed, after
  /// the keyword where the program understood it.
  std::string drawn() const;

 private:
  std::string texts_;
  std::vector<std::size_t> typed_at_;  // where, in `texts_`, each line was typed
  std::string keyword_;                // what the last of them was understood as
};

}  // namespace trevallion
