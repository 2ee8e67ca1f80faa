#include "login/login_screen.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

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

void say_farewell(console& con) {
  con.write_text(login_texts::farewell);
  con.write_text(login_texts::title);
  con.write_text(login_texts::credits);
  con.pause();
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
    std::string_view typed(login_line.data(), *kept);
    if (typed == login_texts::exit_keyword) {
      say_farewell(con);
      return con.finish();
    }
    if (typed == login_texts::screen_keyword)
      show_first_screen(con);
    else
      refuse(con, noise);
  }
}

}  // namespace trevallion
