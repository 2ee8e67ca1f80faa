#pragma once

// Dialogues through pipes that another build of the program (for Windows
// under Wine, for another architecture under QEMU) must answer with the
// same bytes and status as this machine's POSIX build.

#include <ostream>
#include <string>
#include <vector>

namespace trevallion::e2e {

struct dialogue {
  const char* name;
  std::string input;
};

/// Names the case in a failing test's message.
inline void PrintTo(const dialogue& d, std::ostream* out) { *out << d.name; }

/// Every case, each with a name fit for a test's.
const std::vector<dialogue>& piped_dialogues();

}  // namespace trevallion::e2e
