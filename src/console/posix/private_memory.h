#pragma once

namespace trevallion {

/// Keeps what the process holds in memory to itself: it leaves no core file
/// or crash dump when a signal or a fault ends it (its core limit is 0),
/// and on Linux no other process of the same user may trace it or read its
/// memory (it is not dumpable; only a process with CAP_SYS_PTRACE may).
/// Signals still end it as before. A safeguard, not a condition to run: a
/// call that fails leaves things as they were.
void make_memory_private();

}  // namespace trevallion
