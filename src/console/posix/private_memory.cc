#include "console/posix/private_memory.h"

#include <sys/resource.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace trevallion {

void make_memory_private() {
  // A pipe in the core pattern (systemd-coredump) takes a dump whatever the
  // core limit, but never of a process that is not dumpable: hence both.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace trevallion
