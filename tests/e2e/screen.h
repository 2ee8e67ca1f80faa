#pragma once

#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

namespace trevallion::e2e {

/// A terminal emulator's screen, drawn from the bytes fed to it: what a
/// user of an xterm-like terminal would see.
class screen {
 public:
  /// With `keeps_cleared`, an erase of the whole screen (ESC [ 2 J), or one
  /// from the top left corner to the end (ESC [ J), first moves the screen's
  /// rows, down to the last that holds anything, into the history, as tmux
  /// with its scroll-on-clear does (and GNU screen and urxvt, with the
  /// first).
  screen(int rows, int columns, bool keeps_cleared = false);
  ~screen();
  screen(const screen&) = delete;
  screen& operator=(const screen&) = delete;

  void feed(std::string_view bytes);

  /// Gives the screen a new size, as a window resized by its user: rows
  /// are neither joined nor split again.
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  /// Row `row` as UTF-8, without the blanks at its end.
  std::string row(int row) const;
  int cursor_row() const;
  int cursor_column() const;

  /// The screen for a test's failure message: each row down to the last
  /// that holds anything, numbered and quoted, then where the cursor stands.
  std::string picture() const;

  /// What the terminal sent back to the program, such as answers to
  /// device-attribute queries.
  const std::string& answers() const { return answers_; }
  /// How often a mode or property of the terminal changed (cursor
  /// visibility, alternate screen, title, mouse, ...).
  int property_changes() const { return property_changes_; }
  /// Whether the pen writes plain text: no bold, underline, italic, blink,
  /// reverse, strike-through or alternate font, and default colours.
  bool pen_is_plain() const;

  /// Every row that has scrolled off the top into the terminal's history,
  /// in order, as UTF-8 without the blanks at its end; a clear of the
  /// history (ESC [ 3 J) does not take any back.
  const std::vector<std::string>& history() const { return history_; }

 private:
  static void collect_answer(const char* bytes, std::size_t size, void* self);
  static int count_property_change(VTermProp prop, VTermValue* value, void* self);
  static int keep_history(int columns, const VTermScreenCell* cells, void* self);
  void draw(std::string_view bytes);
  void keep_cleared_rows();

  int rows_;
  int columns_;
  bool keeps_cleared_;
  std::string held_;  // the start of an escape sequence, until the rest comes
  VTerm* terminal_;
  VTermScreen* screen_;
  std::string answers_;
  int property_changes_ = 0;
  std::vector<std::string> history_;
};

}  // namespace trevallion::e2e
