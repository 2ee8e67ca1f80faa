#include "console/posix/private_memory.h"

#include <sys/resource.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace trevallion {

void make_memory_private() {
  // A pipe in the kernel's core pattern (systemd-coredump, a crash reporter)
  // takes a dump whatever the core limit, but never one of a process that
  // is not dumpable: on Linux it is the second call that closes that road.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace trevallion
