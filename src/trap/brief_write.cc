#include "trap/brief_write.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace trevallion::trap {
namespace {

using std::chrono::steady_clock;

class status_flags_kept {
 public:
  explicit status_flags_kept(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {}
  ~status_flags_kept() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  status_flags_kept(const status_flags_kept&) = delete;
  status_flags_kept& operator=(const status_flags_kept&) = delete;
  [[nodiscard]] bool known() const { return flags_ >= 0; }
  [[nodiscard]] int flags() const { return flags_; }

 private:
  int fd_;
  int flags_;
};

// Waits until `fd` has room, or `deadline` passes; false then.
bool wait_for_room(int fd, steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLOUT, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) return (waiting.revents & POLLOUT) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool write_briefly(int fd, std::string_view text, std::chrono::milliseconds patience) {
  const auto deadline = steady_clock::now() + patience;
  // TCOON alone restarts only what TCOOFF stopped; after a TCOOFF it restarts
  // what a visitor's XOFF stopped too. (tcflow is one ioctl: thread-safe.)
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (isatty(fd) != 0 && tcflow(fd, TCOOFF) == 0) tcflow(fd, TCOON);
  status_flags_kept kept(fd);
  if (!kept.known() || fcntl(fd, F_SETFL, kept.flags() | O_NONBLOCK) != 0) return false;
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written == 0 || errno != EAGAIN || !wait_for_room(fd, deadline)) {
      return false;
    }
  }
  return true;
}

}  // namespace trevallion::trap
