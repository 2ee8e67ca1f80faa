#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace trevallion {

/// The code points that the font loaded on the Linux virtual console `fd`
/// has glyphs for, as the console's Unicode map gives them. Nothing where `fd` is
/// not a virtual console (a pseudo-terminal answers ENOTTY), the map cannot
/// be read, or the system is not Linux; a code point missing from the map is
/// shown as the font's replacement glyph.
std::optional<std::vector<char16_t>> console_font_code_points(int fd);

#ifdef __linux__
/// Asks a console for its Unicode map: GIO_UNIMAP with `map`, whose
/// `entry_ct` says how many entries `entries` has room for. Returns 0, or
/// the errno value of the failure; with too little room that is ENOMEM,
/// and `entry_ct` is set to the count the console has.
using unimap_question = std::function<int(unimapdesc& map)>;

/// The code points of the console's map, asked through `ask`: as
/// `console_font_code_points(fd)` gives them for the console it asks.
std::optional<std::vector<char16_t>> console_font_code_points(const unimap_question& ask);

/// The code points of the entries of a console's Unicode map, as GIO_UNIMAP
/// hands them over: each pairs a code point with the position in the font
/// of its glyph.
std::vector<char16_t> code_points_of(std::span<const unipair> entries);
#endif

}  // namespace trevallion
