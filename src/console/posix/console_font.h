#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace trevallion {

/// The code points the font on Linux virtual console `fd` has glyphs for,
/// from the console's Unicode map (a code point missing from it shows as the
/// replacement glyph). Nothing where `fd` is no virtual console (ENOTTY), the
/// map cannot be read, or the system is not Linux.
std::optional<std::vector<char16_t>> console_font_code_points(int fd);

#ifdef __linux__
/// Asks GIO_UNIMAP with `map`, whose `entry_ct` is the room in `entries`.
/// Returns 0 or errno; with too little room ENOMEM, `entry_ct` then set to
/// the count the console has.
using unimap_question = std::function<int(unimapdesc& map)>;

/// As `console_font_code_points(fd)`, asked through `ask`.
std::optional<std::vector<char16_t>> console_font_code_points(const unimap_question& ask);

/// The code points of GIO_UNIMAP's entries (each a code point and the
/// position of its glyph in the font).
std::vector<char16_t> code_points_of(std::span<const unipair> entries);
#endif

}  // namespace trevallion
