#pragma once

// Writes that never block the login shell: a visitor who stops the output
// (Ctrl-S) or never reads it must not hold the session for ever.

#include <chrono>
#include <string_view>

namespace trevallion::trap {

/// How long a write may wait for room before its text is given up.
inline constexpr std::chrono::milliseconds write_patience{1000};

/// Writes `text` to `fd` (a terminal, pipe or socket): on a terminal first
/// resumes output stopped by XOFF (as Ctrl-Q does) or TCOOFF, then writes
/// without blocking, waiting for room up to `patience` in all. False when it
/// gave up. The status flags end as they were, as others may share them.
bool write_briefly(int fd, std::string_view text,
                   std::chrono::milliseconds patience = write_patience);

}  // namespace trevallion::trap
