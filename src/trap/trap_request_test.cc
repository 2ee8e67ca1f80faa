/*
 * Runs read_request() over a table of argument lists, without the program name, and compares each
 * answer with the trap_request expected for it. Of the lists here, just the empty one and exactly
 * "-c" with the shell's own path may reach the login screen.
 */
#include "trap/trap_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevallion::trap {
namespace {

const std::string this_shell = "/usr/games/trevallion-shell";

// Plain string equality takes the place of the device and inode comparison in trap_shell.cc, so no
// file has to exist at this path.
bool names_this_shell(std::string_view command) { return command == this_shell; }

struct request_case {
  std::vector<std::string> arguments;
  trap_request expected;
};

TEST(trap_request, only_a_login_or_the_forced_command_naming_the_shell_meets_the_login_screen) {
  // clang-format off
  const std::vector<request_case> cases = {
      {{}, trap_request::login_screen},                                // login, su, su -, sshd
      {{"-c", this_shell}, trap_request::login_screen},                // sshd's ForceCommand
      {{"-c", "id"}, trap_request::refused},                           // su -c id, ssh host id
      {{"-c", "/usr/lib/openssh/sftp-server"}, trap_request::refused}, // a subsystem
      {{"-c", this_shell + "; sh"}, trap_request::refused},
      {{"-c", ""}, trap_request::refused},
      {{"-c"}, trap_request::refused},
      {{"-c", this_shell, "extra"}, trap_request::refused},
      {{"-l"}, trap_request::refused},
      {{"-i"}, trap_request::refused},
      {{"script.sh"}, trap_request::refused},
      {{this_shell}, trap_request::refused},
  };
  // clang-format on
  for (const request_case& c : cases) {
    // All cases share one EXPECT_EQ, so a failure names its arguments through this trace.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const std::vector<std::string_view> arguments(c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(read_request(arguments, names_this_shell), c.expected);
  }
}

}  // namespace
}  // namespace trevallion::trap
