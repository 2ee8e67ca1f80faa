#include "console/posix/prompt_row.h"

#include <sys/ioctl.h>

#include "console/posix/screen_escapes.h"

namespace trevallion {
namespace {

constexpr unsigned short usual_columns = 80;

unsigned short terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return usual_columns;
  return size.ws_col;
}

std::string_view last_row(std::string_view on_screen) {
  std::size_t line_break = on_screen.rfind('\n');
  return line_break == std::string_view::npos ? on_screen : on_screen.substr(line_break + 1);
}

}  // namespace

prompt_row::prompt_row(fd_output& output, int fd, std::string_view on_screen)
    : output_(output), fd_(fd), prompt_(last_row(on_screen)) {}

void prompt_row::show(key_effect effect, const line_editor& line) {
  if (effect == key_effect::appended && line.width() <= room()) {
    output_.write(line.last_character());
    return;
  }
  if (effect == key_effect::appended || effect == key_effect::changed) paint(line);
}

void prompt_row::paint(const line_editor& line) {
  output_.write(escapes::row_start);
  output_.write(prompt_);
  output_.write(line.shown_end(room()));
  output_.write(escapes::erase_rest_of_row);
}

// Less the column the cursor takes after the line: a terminal wraps at a
// character written in the last column. The prompt is ASCII, a column a byte.
int prompt_row::room() const {
  return static_cast<int>(terminal_columns(fd_)) - static_cast<int>(prompt_.size()) - 1;
}

}  // namespace trevallion
