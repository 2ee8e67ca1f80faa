#include "login/login_screen.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "console/wipe.h"
#include "login/login_texts.h"
#include "login/screen_model.h"

namespace trevallion {
namespace {

// 139 bytes of a line and a zero byte; the rest of a longer line is dropped.
constexpr std::size_t login_line_size = 140;

enum class answer { farewell, first_screen, refusal };

struct keyword {
  std::string_view word;
  answer what;
};

// The exit keyword first; any other line is a failed login.
constexpr std::array keywords = {
    keyword{login_texts::exit_keyword, answer::farewell},
    keyword{login_texts::screen_keyword, answer::first_screen},
};

const keyword* keyword_of(std::string_view typed) {
  for (const keyword& known : keywords)
    if (typed == known.word) return &known;
  return nullptr;
}

// The console and the model of its screen since the last clear, in step:
// every write and clear goes through here.
class login_screen {
 public:
  login_screen(console& con, noise_source& noise) : con_(con), noise_(noise) {}

  int run() {
    std::array<char, login_line_size> login_line{};
    show_first_screen();
    for (;;) {
      write(login_texts::prompt);
      auto kept =
          con_.read_line(std::span(login_line).first(login_line_size - 1), shown_.on_screen());
      if (!kept) return con_.finish();
      // Every line costs a draw, keyword or not, before it is looked at.
      noise_.draw_noise_count();
      const keyword* known = keyword_of(std::string_view(login_line.data(), *kept));
      // Compared, the line is wiped before anything is shown; the screen
      // shows the keyword it was, if any.
      wipe(login_line);
      shown_.line_typed(known != nullptr ? known->word : std::string_view{});
      if (!answer_with(known != nullptr ? known->what : answer::refusal)) return con_.finish();
    }
  }

 private:
  // Returns false once the run is over.
  bool answer_with(answer what) {
    switch (what) {
      case answer::farewell:
        say_farewell();
        return false;
      case answer::first_screen:
        show_first_screen();
        return true;
      case answer::refusal:
        refuse();
        return true;
    }
    return true;
  }

  void show_first_screen() {
    clear();
    write(login_texts::banner);
  }

  void refuse() {
    noise_.write_noise_burst(con_);
    clear();
    write(login_texts::refusal);
  }

  void say_farewell() {
    write(login_texts::farewell);
    write(login_texts::title);
    write(login_texts::credits);
    con_.pause(shown_.on_screen());
  }

  void write(std::string_view text) {
    con_.write_text(text);
    shown_.wrote(text);
  }

  void clear() {
    con_.clear_screen();
    shown_.cleared();
  }

  console& con_;
  noise_source& noise_;
  screen_model shown_;
};

}  // namespace

int run_login_screen(console& con, noise_source& noise) { return login_screen(con, noise).run(); }

}  // namespace trevallion
