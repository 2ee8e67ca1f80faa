/*
 * Emulates a terminal in memory with libvterm, so that bytes a program wrote can be read back as
 * rows of text, a cursor and a pen state. Input enters through feed, which passes it to draw
 * either at once or cut around erase sequences. Rows reach history_ by two ways: libvterm hands
 * over those that scroll off, and feed copies those an erase is about to wipe when keeps_cleared_
 * is set. Rows and cursor are asked of libvterm at each call, so they show just what has been
 * drawn, not bytes still waiting in held_.
 */
#include "screen.h"

#include <algorithm>

namespace trevallion::e2e {
namespace {

// Appends one code point as one to four bytes: 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

screen::screen(int rows, int columns, bool keeps_cleared)
    : rows_(rows),
      columns_(columns),
      keeps_cleared_(keeps_cleared),
      terminal_(vterm_new(rows, columns)) {
  vterm_set_utf8(terminal_, 1);
  screen_ = vterm_obtain_screen(terminal_);
  // Reset before the callbacks are set, so the property changes it makes are not counted.
  vterm_screen_reset(screen_, 1);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &screen::count_property_change;
    c.sb_pushline = &screen::keep_history;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_output_set_callback(terminal_, &screen::collect_answer, this);
}

screen::~screen() { vterm_free(terminal_); }

void screen::draw(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void screen::feed(std::string_view bytes) {
  if (!keeps_cleared_) {
    draw(bytes);
    return;
  }
  // Erase in display of the whole screen, and from the cursor to the end,
  // which tmux takes for a clear when the cursor is in the top left corner.
  constexpr std::string_view whole = "\x1b[2J";
  constexpr std::string_view to_the_end[] = {"\x1b[J", "\x1b[0J"};
  // Bytes left from the last call go first, so a sequence split between two calls is seen whole.
  held_.append(bytes);
  std::string_view rest = held_;
  for (;;) {
    std::size_t at = rest.find("\x1b[");
    if (at == std::string_view::npos) {
      // A sequence may be split between two reads of the terminal.
      std::size_t kept = rest.ends_with('\x1b') ? 1 : 0;
      draw(rest.substr(0, rest.size() - kept));
      rest.remove_prefix(rest.size() - kept);
      break;
    }
    // Text before the sequence must be on the screen first: the cursor test and the copied rows
    // depend on it.
    draw(rest.substr(0, at));
    rest.remove_prefix(at);
    std::string_view erase;
    for (std::string_view sequence : {whole, to_the_end[0], to_the_end[1]})
      if (rest.starts_with(sequence)) erase = sequence;
    if (!erase.empty()) {
      if (erase == whole || (cursor_row() == 0 && cursor_column() == 0)) keep_cleared_rows();
      draw(erase);
      rest.remove_prefix(erase.size());
      continue;
    }
    // With only "\x1b[2" here, the next byte decides whether it is a clear, so it waits in held_
    // undrawn.
    bool cut_short = false;  // the rest of one of them is still to come
    for (std::string_view sequence : {whole, to_the_end[0], to_the_end[1]})
      cut_short = cut_short || sequence.starts_with(rest);
    if (cut_short) break;
    // Any other sequence loses just its first two bytes here, or the search would find it again
    // forever. For "\x1b[31m" the "31m" is drawn in a later pass; libvterm keeps its parsing state
    // between writes.
    draw(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  held_ = std::string(rest);
}

// Blank rows below the last text are left out, those between texts kept; a blank screen adds
// nothing.
void screen::keep_cleared_rows() {
  int last = rows_ - 1;
  while (last >= 0 && row(last).empty()) --last;
  for (int r = 0; r <= last; ++r) history_.push_back(row(r));
}

void screen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(terminal_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

namespace {

template <typename cell_at>
std::string text_of_cells(int columns, cell_at cell) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    const VTermScreenCell& c = cell(column);
    if (c.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
      append_utf8(text, c.chars[i]);
    // A character of width 2 at column 4 is followed by column 6, as its second cell holds no text
    // of its own.
    if (c.width > 1) column += c.width - 1;
  }
  // Cuts trailing spaces, written ones too. In a blank row npos + 1 wraps to 0, which gives an
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

std::string screen::row(int row) const {
  VTermScreenCell cell{};
  return text_of_cells(columns_, [&](int column) -> const VTermScreenCell& {
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  });
}

int screen::keep_history(int columns, const VTermScreenCell* cells, void* self) {
  static_cast<screen*>(self)->history_.push_back(
      text_of_cells(columns, [&](int column) -> const VTermScreenCell& { return cells[column]; }));
  return 1;
}

// Leaves out blank rows at the bottom, but never row 0 or the cursor's row.
std::string screen::picture() const {
  int last = rows_ - 1;
  while (last > 0 && row(last).empty() && cursor_row() < last) --last;
  std::string shown;
  for (int r = 0; r <= last; ++r) {
    std::string number = std::to_string(r);
    shown += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + " |" +
             row(r) + "|\n";
  }
  shown += "    (" + std::to_string(rows_) + "x" + std::to_string(columns_) + ", cursor at row " +
           std::to_string(cursor_row()) + ", column " + std::to_string(cursor_column()) + ")\n";
  return shown;
}

int screen::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.row;
}

int screen::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.col;
}

bool screen::pen_is_plain() const {
  VTermState* state = vterm_obtain_state(terminal_);
  for (VTermAttr flag : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                         VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE, VTERM_ATTR_FONT}) {
    VTermValue value{};
    vterm_state_get_penattr(state, flag, &value);
    // Flags and numbers share the value's union, so one test serves both.
    if (value.number != 0) return false;
  }
  VTermValue foreground{}, background{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
  return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) &&
         VTERM_COLOR_IS_DEFAULT_BG(&background.color);
}

void screen::collect_answer(const char* bytes, std::size_t size, void* self) {
  static_cast<screen*>(self)->answers_.append(bytes, size);
}

int screen::count_property_change(VTermProp, VTermValue*, void* self) {
  ++static_cast<screen*>(self)->property_changes_;
  // A return of 0 would make libvterm refuse the change.
  return 1;
}

}  // namespace trevallion::e2e
