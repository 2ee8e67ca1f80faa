/*
 * Reads from the environment where a foreign build and its emulator lie, and puts the emulator
 * with its options before a file's path to make a command that runs it.
 */
#include <cstdio>
#include <cstdlib>

#include "tested_program.h"

namespace trevallion::e2e {
namespace {

std::string named(const char* variable) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as missing, so no empty word gets into a command.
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
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
  const char* page_size = std::getenv("TREVALLION_FOREIGN_PAGE_SIZE");
  // Braces evaluate left to right, so the first missing variable is the one reported; only the
  // page size may be missing.
  return {named("TREVALLION_FOREIGN_EMULATOR"), named("TREVALLION_FOREIGN_ROOT"),
          named("TREVALLION_FOREIGN_PROGRAM"), named("TREVALLION_FOREIGN_SHELL"),
          page_size != nullptr ? page_size : ""};
}

std::vector<std::string> emulator_command(const foreign_build& build) {
  std::vector<std::string> command{build.emulator, "-L", build.root};
  if (!build.page_size.empty()) command.insert(command.end(), {"-p", build.page_size});
  return command;
}

program_command under_emulator(const foreign_build& build, const std::string& file) {
  program_command command{emulator_command(build), {}};
  // The file goes after the options, since the emulator passes what follows it to the program.
  command.argv.push_back(file);
  return command;
}

program_command tested_program() {
  static const foreign_build build = foreign_build_named();
  return under_emulator(build, build.program);
}

}  // namespace trevallion::e2e
