#include "console/posix/key_press.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "console/posix/stream_io.h"
#include "console/wipe.h"

namespace trevallion {
namespace {

constexpr char escape = '\x1b';

// Takes the rest of a sequence that came apart, as it trickles in.
void drain_escape_sequence(int fd, std::chrono::milliseconds wait) {
  std::array<char, 64> rest{};
  pollfd entry{fd, POLLIN, 0};
  for (int reads = 0; reads < 16; ++reads) {
    if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
    bool got = read_some(fd, rest).count > 0;
    wipe(rest);
    if (!got) return;
  }
}

}  // namespace

int wait_for_key_press(int fd, std::chrono::milliseconds sequence_wait) {
  std::array<char, 64> key{};
  read_result got = read_some(fd, key);
  // Where a read ends within a sequence is not worked out: after any ESC key
  // the rest is waited for.
  bool escape_key = got.count > 0 && key[0] == escape;
  wipe(key);
  if (got.count == 0) return got.error;
  if (escape_key) drain_escape_sequence(fd, sequence_wait);
  tcflush(fd, TCIFLUSH);
  return 0;
}

}  // namespace trevallion
