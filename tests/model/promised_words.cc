#include "model/promised_words.h"

#include <array>
#include <utility>

#include "login/login_texts.h"
#include "promised_texts.h"

namespace trevallion {
namespace promised_layout {

std::string banner() {
  return joined({"\n ", promised::banner_first_line, "\n ", promised::banner_second_line, "\n"});
}
std::string prompt() { return joined({"\n\n", promised::prompt}); }
std::string refusal() { return joined({"\n\n", promised::refusal}); }
std::string farewell() { return joined({"\n", promised::farewell}); }
std::string title() { return joined({"\n", promised::title, "\n"}); }
std::string credits() {
  return joined({"\n ", promised::credits_first_line, "\n ", promised::credits_second_line, "\n"});
}

}  // namespace promised_layout

namespace {

using text_pair = std::pair<std::string_view, std::string>;

// Each of the program's texts beside the promised text it stands for.
std::array<text_pair, 6> program_and_promised_texts() {
  return {{
      {login_texts::banner, promised_layout::banner()},
      {login_texts::prompt, promised_layout::prompt()},
      {login_texts::refusal, promised_layout::refusal()},
      {login_texts::farewell, promised_layout::farewell()},
      {login_texts::title, promised_layout::title()},
      {login_texts::credits, promised_layout::credits()},
  }};
}

}  // namespace

std::string in_promised_words(std::string_view shown) {
  static const std::array<text_pair, 6> texts = program_and_promised_texts();
  std::string out;
  out.reserve(shown.size());
  while (!shown.empty()) {
    bool replaced = false;
    for (const auto& [program, promised_text] : texts) {
      if (program.empty() || !shown.starts_with(program)) continue;
      out += promised_text;
      shown.remove_prefix(program.size());
      replaced = true;
      break;
    }
    if (replaced) continue;
    out += shown.front();
    shown.remove_prefix(1);
  }
  return out;
}

}  // namespace trevallion
