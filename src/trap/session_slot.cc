#include "trap/session_slot.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace trevallion::trap {
namespace {

// A new socket bound to `name` in the abstract namespace (after a zero byte);
// -1 when the name is held or too long.
int bind_abstract(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return -1;
  std::copy(name.begin(), name.end(), std::begin(address.sun_path) + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The abstract name is exactly as long as the size given says.
  auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace

std::optional<session_slot> session_slot::take(std::string_view prefix, int count) {
  for (int number = 0; number < count; ++number) {
    int fd = bind_abstract(std::string(prefix) + std::to_string(number));
    if (fd >= 0) return session_slot(fd, number);
  }
  return std::nullopt;
}

session_slot::~session_slot() {
  if (fd_ >= 0) close(fd_);
}

session_slot::session_slot(session_slot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), number_(other.number_) {}

session_slot& session_slot::operator=(session_slot&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    number_ = other.number_;
  }
  return *this;
}

std::string slot_prefix(std::string_view name, unsigned uid) {
  return std::string(name) + "/" + std::to_string(uid) + "/";
}

}  // namespace trevallion::trap
