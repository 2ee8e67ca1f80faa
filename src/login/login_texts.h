#pragma once

#include <string_view>

namespace trevallion::login_texts {

// The screen's own words, each written as it stands.

inline constexpr std::string_view banner =
    "\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd 2001\n";
inline constexpr std::string_view prompt = "\n\nLogin: ";
inline constexpr std::string_view refusal = "\n\nLogin incorrect.";
inline constexpr std::string_view farewell = "\nExiting...";
inline constexpr std::string_view title = "\nTrevallion\n";
inline constexpr std::string_view credits =
    "\n Made by the Trevallion developers\n https://trevallion.example/\n";

// A line is a keyword only when it is the whole keyword and nothing else:
// letter case counts, and so does a space before or after it.

/// Ends the program.
inline constexpr std::string_view exit_keyword = "kwint";
/// Shows the first screen again.
inline constexpr std::string_view screen_keyword = "cls";

}  // namespace trevallion::login_texts
