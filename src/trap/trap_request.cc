/*
 * Tells a login from a refused command by the count and form of the arguments; `names_this_shell`
 * is asked only after `-c` and exactly one string.
 */
#include "trap/trap_request.h"

namespace trevallion::trap {

trap_request read_request(std::span<const std::string_view> arguments,
                          const std::function<bool(std::string_view)>& names_this_shell) {
  if (arguments.empty()) return trap_request::login_screen;
  if (arguments.size() == 2 && arguments[0] == "-c" && names_this_shell(arguments[1]))
    return trap_request::login_screen;
  return trap_request::refused;
}

}  // namespace trevallion::trap
