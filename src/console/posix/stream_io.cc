/*
 * Reads and writes that wait even on a non-blocking descriptor: a call that would block sleeps in
 * poll, then is tried again. Output goes through the queue, whose callback hands bytes to
 * `write_through`. A failure there is remembered but does not stop later writes.
 */
#include "console/posix/stream_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace trevallion {
namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Someone sharing the descriptor may have set O_NONBLOCK: poll, not spin.
void wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

read_result read_some(int fd, std::span<char> into) {
  for (;;) {
    ssize_t got = ::read(fd, into.data(), into.size());
    // A count of 0 with error 0 is the end of input.
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno == EINTR) continue;
    if (!would_block(errno)) return {0, errno};
    wait_until_ready(fd, POLLIN);
  }
}

fd_output::fd_output(int fd) : fd_(fd) {}

void fd_output::write(std::string_view bytes) {
  queue_.write(bytes, [this](std::string_view out) { write_through(out); });
}

void fd_output::flush() {
  queue_.flush([this](std::string_view out) { write_through(out); });
}

void fd_output::flush_lines() {
  queue_.flush_lines([this](std::string_view out) { write_through(out); });
}

void fd_output::write_through(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put > 0) {
      // A short write is carried on: 4096 of 10000 bytes taken leaves 5904 for the next round.
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && would_block(errno)) {
      wait_until_ready(fd_, POLLOUT);
      continue;
    }
    // A write that returns 0 sets no errno, so EIO stands in.
    if (error_ == 0) error_ = put < 0 ? errno : EIO;
    return;
  }
}

}  // namespace trevallion
