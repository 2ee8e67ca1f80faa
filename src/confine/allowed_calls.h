#pragma once

// The system calls each program makes once set up, for its filter.

#include "confine/system_call_filter.h"

namespace trevallion::confine {

#if defined(__SANITIZE_ADDRESS__)
#define TREVALLION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVALLION_SANITIZED 1
#endif
#endif

/// Built with the sanitizers: the lists then allow their runtimes' calls too.
#ifdef TREVALLION_SANITIZED
inline constexpr bool sanitizers_allowed = true;
#else
inline constexpr bool sanitizers_allowed = false;
#endif

/// The login screen's calls once its terminal, font and signals are set up.
system_call_list login_screen_calls();

/// The login shell's calls once the program is started. (The shell is never
/// built with the sanitizers.)
system_call_list login_shell_calls();

}  // namespace trevallion::confine
