#pragma once

#include <optional>
#include <vector>

namespace trevallion {

/// The code points that the font loaded on the Linux virtual console `fd`
/// can draw, as the console's Unicode map gives them. Nothing where `fd` is
/// not a virtual console (a pseudo-terminal answers ENOTTY), the map cannot
/// be read, or the system is not Linux; a code point missing from the map is
/// drawn with the font's replacement glyph.
std::optional<std::vector<char16_t>> console_font_code_points(int fd);

}  // namespace trevallion
