#pragma once

namespace trevallion {

/// Keeps the process's memory to itself: no core file or crash dump (core
/// limit 0) when a signal or fault ends it, and on Linux not dumpable, so no
/// process of the same user without CAP_SYS_PTRACE may trace it or read its
/// memory. A safeguard: a call that fails leaves things as they were.
void make_memory_private();

}  // namespace trevallion
