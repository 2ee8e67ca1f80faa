#pragma once

// Writes of the login shell that never block it: a visitor who stops the
// terminal's output (Ctrl-S) or never reads it must not keep the shell, and
// with it the session, for ever.

#include <chrono>
#include <string_view>

namespace trevallion::trap {

/// How long a write may wait for room before its text is given up.
inline constexpr std::chrono::milliseconds write_patience{1000};

/// Writes `text` to `fd`, a terminal, pipe or socket: on a terminal first
/// resumes output stopped by XOFF (as Ctrl-Q does) or by TCOOFF, then writes without
/// blocking, waiting for room for up to `patience` in all. True when all of
/// `text` was written; false when it was given up. The file's status
/// flags are as they were afterwards, as others may share them.
bool write_briefly(int fd, std::string_view text,
                   std::chrono::milliseconds patience = write_patience);

}  // namespace trevallion::trap
