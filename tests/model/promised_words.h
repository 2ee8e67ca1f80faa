#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace trevallion {

/// `parts` one after another, in one string.
inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

/// The promised texts (tests/promised_texts.h) laid out as the program
/// writes its own, each with the line breaks before and after it.
namespace promised_layout {
std::string banner();
std::string prompt();
std::string refusal();
std::string farewell();
std::string title();
std::string credits();
}  // namespace promised_layout

/// `shown` with each of the program's own texts (src/login/login_texts.h)
/// put in the words the manual page promises (tests/promised_texts.h).
/// Tests of what the loop does compare their transcripts through it, so they
/// check where each text stands and not its words; the words are checked
/// once, by `login_texts.are_the_promised_ones`, which names the text that
/// differs.
std::string in_promised_words(std::string_view shown);

}  // namespace trevallion
