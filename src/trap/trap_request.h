#pragma once

// What the trap account's login shell is asked to do, from its arguments.

#include <functional>
#include <span>
#include <string_view>

namespace trevallion::trap {

enum class trap_request {
  /// The login screen: a login (no arguments), or sshd's forced command
  /// naming this shell.
  login_screen,
  /// Anything else: a command (`-c id`), an option, a script.
  refused,
};

/// Reads the arguments after argv[0]. Login programs start a login shell
/// with none; `su -c`, `ssh host command` and sshd's own forced command
/// hand it `-c` and one string. Only a string that `names_this_shell`
/// accepts (the forced command that starts this very shell) is taken as a
/// login; every other command, however harmless, is refused, so that no
/// way in runs a command of its caller's choosing.
trap_request read_request(std::span<const std::string_view> arguments,
                          const std::function<bool(std::string_view)>& names_this_shell);

}  // namespace trevallion::trap
