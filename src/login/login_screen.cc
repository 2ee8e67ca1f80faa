#include "login/login_screen.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "console/wipe.h"
#include "login/login_texts.h"

namespace trevallion {
namespace {

// Room for 139 bytes of a line and the zero byte after them; the rest of a
// longer line is dropped.
constexpr std::size_t login_line_size = 140;

void show_first_screen(console& con) {
  con.clear_screen();
  con.write_text(login_texts::banner);
}

void refuse(console& con, noise_source& noise) {
  noise.write_noise_burst(con);
  con.clear_screen();
  con.write_text(login_texts::refusal);
}

enum class answer { farewell, first_screen, refusal };

// The exit keyword is looked for first.
answer answer_to(std::string_view typed) {
  if (typed == login_texts::exit_keyword) return answer::farewell;
  if (typed == login_texts::screen_keyword) return answer::first_screen;
  return answer::refusal;
}

void say_farewell(console& con) {
  con.write_text(login_texts::farewell);
  con.write_text(login_texts::title);
  con.write_text(login_texts::credits);
  con.pause(login_texts::exit_keyword);
}

}  // namespace

int run_login_screen(console& con, noise_source& noise) {
  std::array<char, login_line_size> login_line{};
  show_first_screen(con);
  for (;;) {
    con.write_text(login_texts::prompt);
    auto kept = con.read_line(std::span(login_line).first(login_line_size - 1));
    if (!kept) return con.finish();
    // Every line costs a draw, keyword or not, before it is looked at.
    noise.draw_noise_count();
    answer what = answer_to(std::string_view(login_line.data(), *kept));
    // Compared, the line is of no more use: it goes before anything is shown.
    wipe(login_line);
    switch (what) {
      case answer::farewell:
        say_farewell(con);
        return con.finish();
      case answer::first_screen:
        show_first_screen(con);
        break;
      case answer::refusal:
        refuse(con, noise);
        break;
    }
  }
}

}  // namespace trevallion
