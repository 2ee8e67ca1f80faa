#pragma once

// The system calls each of the two programs makes once it is set up: the
// lists their filters are built from.

#include "confine/system_call_filter.h"

namespace trevallion::confine {

#if defined(__SANITIZE_ADDRESS__)
#define TREVALLION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVALLION_SANITIZED 1
#endif
#endif

/// Whether this is compiled with the sanitizers, whose lists then also hold
/// what their runtimes ask for.
#ifdef TREVALLION_SANITIZED
inline constexpr bool sanitizers_allowed = true;
#else
inline constexpr bool sanitizers_allowed = false;
#endif

/// What the login screen asks of the kernel once its terminal, font and
/// signals are set up: reading and writing its descriptors, the terminal's
/// settings, size, queue and foreground (ioctl for those requests only),
/// waiting (poll, sleeps, clocks), its signals (their handlers, masks, and
/// raising one at itself), memory without execution, and its end. Built
/// with the sanitizers, also what their runtimes ask for at the end of a run
/// and in a report.
system_call_list login_screen_calls();

/// What the login shell asks of the kernel once the program is started:
/// waiting for it and for signals, passing signals on, the terminal's
/// access time and settings (ioctl for tcsetattr, tcgetattr, tcflush and
/// tcflow only), writing, polling and closing its descriptors, sleeps and
/// clocks, memory without execution, and its end. (The shell is always
/// built without the sanitizers.)
system_call_list login_shell_calls();

}  // namespace trevallion::confine
