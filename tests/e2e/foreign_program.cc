#include <cstdio>
#include <cstdlib>

#include "tested_program.h"

namespace trevallion::e2e {
namespace {

std::string named(const char* variable) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    static_cast<void>(
        std::fprintf(stderr,
                     "%s is not set: this binary tests a build for another architecture "
                     "(see tests/cross/cross_check.sh)\n",
                     variable));
    std::exit(2);  // NOLINT(concurrency-mt-unsafe): nothing else runs yet
  }
  return value;
}

}  // namespace

foreign_build foreign_build_named() {
  return {named("TREVALLION_FOREIGN_EMULATOR"), named("TREVALLION_FOREIGN_ROOT"),
          named("TREVALLION_FOREIGN_PROGRAM"), named("TREVALLION_FOREIGN_SHELL")};
}

program_command under_emulator(const foreign_build& build, const std::string& file) {
  return {{build.emulator, "-L", build.root, file}, {}};
}

program_command tested_program() {
  static const foreign_build build = foreign_build_named();
  return under_emulator(build, build.program);
}

}  // namespace trevallion::e2e
