#pragma once

// The program that the pipe tests run, chosen by the test binary they are
// built into.

#include <string>
#include <vector>

#include "child_process.h"

namespace trevallion::e2e {

/// In trevallion_e2e_tests, the POSIX build (`posix_program()`); in
/// trevallion_foreign_tests, the build for another architecture under its
/// emulator, as `foreign_build()` names it.
program_command tested_program();

/// A build for another architecture, run under QEMU's user-mode emulator,
/// as the environment names them: TREVALLION_FOREIGN_EMULATOR (qemu-ARCH-static),
/// TREVALLION_FOREIGN_ROOT (the folder holding that architecture's C library,
/// /usr/TRIPLET), TREVALLION_FOREIGN_PROGRAM and TREVALLION_FOREIGN_SHELL
/// (its trevallion and trevallion-shell), and, if set, the page size the
/// emulator gives it, TREVALLION_FOREIGN_PAGE_SIZE. A test binary that runs
/// it ends at once, saying so, if one of the others is not set.
struct foreign_build {
  std::string emulator;
  std::string root;
  std::string program;
  std::string shell;
  std::string page_size;  ///< "" for the emulator's own
};

/// The emulator's command line up to the file it runs.
std::vector<std::string> emulator_command(const foreign_build& build);
foreign_build foreign_build_named();

/// `file` run under the emulator.
program_command under_emulator(const foreign_build& build, const std::string& file);

}  // namespace trevallion::e2e
