#pragma once

// The login screen's words as the manual page (doc/trevallion.6) promises
// them to its users, stated once for every test, with the rows they stand on
// as a 24-row terminal shows them. Written here from that promise, not taken
// from the program's texts (src/login/login_texts.h), so that a change of a
// text there fails the tests that look at that text, and says which.

#include <string>
#include <string_view>

namespace trevallion::promised {

/// The banner's two lines, each shown one column in.
inline constexpr std::string_view banner_first_line = "Red Hat Linux 7.2";
inline constexpr std::string_view banner_second_line = "Kernel 2.4.3 compiled on Nov 23rd 2001";

/// The prompt, as it stands on its row with the cursor after it.
inline constexpr std::string_view prompt = "Login: ";
/// The same row with nothing typed: a screen's row has no blanks at its end.
inline constexpr std::string_view prompt_row = "Login:";

/// What a failed login shows once the screen is cleared.
inline constexpr std::string_view refusal = "Login incorrect.";

/// What the exit keyword writes below the line it was typed on, before the
/// title and the credits (the manual page's name and authors).
inline constexpr std::string_view farewell = "Exiting...";
inline constexpr std::string_view title = "Trevallion";
inline constexpr std::string_view credits_first_line = "Made by the Trevallion developers";
inline constexpr std::string_view credits_second_line = "https://trevallion.example/";

/// The wait for one key press.
inline constexpr std::string_view pause_prompt = "Press any key to continue . . .";

/// The two words understood at the prompt.
inline constexpr std::string_view exit_keyword = "kwint";
inline constexpr std::string_view screen_keyword = "cls";

/// `text` shown one column in, as the banner's and the credits' lines are.
inline std::string indented(std::string_view text) {
  std::string shown(1, ' ');
  shown.append(text);
  return shown;
}

}  // namespace trevallion::promised
