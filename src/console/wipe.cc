#include "console/wipe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace trevallion {

// Compilers remove a memset of memory never read again, a dead store; each
// of these is documented to survive optimisation.
void wipe(std::span<std::byte> bytes) {
  if (bytes.empty()) return;
#if defined(_WIN32)
  SecureZeroMemory(bytes.data(), bytes.size());
#elif defined(__GLIBC__)
  explicit_bzero(bytes.data(), bytes.size());
#else
  volatile std::byte* each = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) each[i] = std::byte{0};
#endif
}

}  // namespace trevallion
