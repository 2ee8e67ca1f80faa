#pragma once

#include <string_view>

namespace trevallion::login_texts {

inline constexpr std::string_view banner =
    "\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd 2001\n";
inline constexpr std::string_view prompt = "\n\nLogin: ";
inline constexpr std::string_view refusal = "\n\nLogin incorrect.";
inline constexpr std::string_view farewell = "\nExiting...";
inline constexpr std::string_view title = "\nTrevallion\n";
inline constexpr std::string_view credits =
    "\n Made by the Trevallion developers\n https://trevallion.example/\n";

// A keyword only as the whole line: case counts, and so do spaces around it.

/// Ends the program.
inline constexpr std::string_view exit_keyword = "kwint";
/// Shows the first screen again.
inline constexpr std::string_view screen_keyword = "cls";

}  // namespace trevallion::login_texts
