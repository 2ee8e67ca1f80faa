#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace trevallion::trap {

enum class trap_request {
  login_screen,  ///< a login (no arguments), or sshd's forced command naming this shell
  refused,       ///< anything else: a command (`-c id`), an option, a script
};

/// From the arguments after argv[0]. Login programs give none; `su -c`,
/// `ssh host command` and sshd's forced command give `-c` and one string.
/// Only the forced command that starts this very shell (`names_this_shell`)
/// is a login; any other command is refused, so no way in runs a command of
/// its caller's choosing.
trap_request read_request(std::span<const std::string_view> arguments,
                          const std::function<bool(std::string_view)>& names_this_shell);

}  // namespace trevallion::trap
