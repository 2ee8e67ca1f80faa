/*
 * Binds the pipe tests linked with it to the POSIX build.
 */
#include "tested_program.h"

namespace trevallion::e2e {

program_command tested_program() { return posix_program(); }

}  // namespace trevallion::e2e
