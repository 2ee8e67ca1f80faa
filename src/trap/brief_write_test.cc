#include "trap/brief_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

namespace trevallion::trap {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class fd_pair {
 public:
  fd_pair() = default;
  ~fd_pair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  fd_pair(const fd_pair&) = delete;
  fd_pair& operator=(const fd_pair&) = delete;
  std::array<int, 2> fds{-1, -1};  // the end read, the end written
};

// A pseudo-terminal: its master (read) and its slave (written), raw but for
// XON/XOFF, which a login screen's terminal keeps.
void open_terminal(fd_pair& terminal) {
  terminal.fds[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal.fds[0], 0);
  ASSERT_EQ(grantpt(terminal.fds[0]), 0);
  ASSERT_EQ(unlockpt(terminal.fds[0]), 0);
  std::array<char, 64> name{};
  ASSERT_EQ(ptsname_r(terminal.fds[0], name.data(), name.size()), 0);
  terminal.fds[1] = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal.fds[1], 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal.fds[1], &settings), 0);
  cfmakeraw(&settings);
  settings.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(terminal.fds[1], TCSANOW, &settings), 0);
}

// Writes to `fd` until it has no room left, also once what a terminal
// passes on in its own time (to the master's side) has gone.
void fill(int fd) {
  int flags = fcntl(fd, F_GETFL);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  for (pollfd room{fd, POLLOUT, 0}; poll(&room, 1, 500) == 1; room.revents = 0) {
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
  }
  ASSERT_EQ(fcntl(fd, F_SETFL, flags), 0);
}

std::string read_what_came(int fd) {
  std::string got;
  std::array<char, 256> buffer{};
  for (pollfd waiting{fd, POLLIN, 0}; poll(&waiting, 1, 2000) == 1;) {
    ssize_t size = read(fd, buffer.data(), buffer.size());
    if (size <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(size));
    if (got.find('\n') != std::string::npos) break;
  }
  return got;
}

// Whether the terminal has no room for output: stopped, or full.
bool no_room(int fd) {
  pollfd room{fd, POLLOUT, 0};
  return poll(&room, 1, 0) == 0;
}

enum class stopped_by { xoff_typed, tcooff };

TEST(write_briefly, resumes_a_terminal_whose_output_was_stopped_and_writes_the_text) {
  for (stopped_by how : {stopped_by::xoff_typed, stopped_by::tcooff}) {
    SCOPED_TRACE(how == stopped_by::xoff_typed ? "Ctrl-S typed" : "TCOOFF");
    fd_pair terminal;
    open_terminal(terminal);
    ASSERT_FALSE(HasFatalFailure());
    if (how == stopped_by::xoff_typed) {
      ASSERT_EQ(write(terminal.fds[0], "\x13", 1), 1);
    } else {
      ASSERT_EQ(tcflow(terminal.fds[1], TCOOFF), 0);  // NOLINT(concurrency-mt-unsafe): one ioctl
    }
    // The terminal takes typed keys in in its own time.
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (!no_room(terminal.fds[1]) && steady_clock::now() < deadline) usleep(1000);
    ASSERT_TRUE(no_room(terminal.fds[1])) << "output not stopped";
    EXPECT_TRUE(write_briefly(terminal.fds[1], "Session closed.\n"));
    EXPECT_EQ(read_what_came(terminal.fds[0]), "Session closed.\n");
  }
}

enum class stuck { pipe_never_read, terminal_never_read };

TEST(write_briefly, gives_the_text_up_after_its_patience_where_nothing_is_read) {
  for (stuck kind : {stuck::pipe_never_read, stuck::terminal_never_read}) {
    SCOPED_TRACE(kind == stuck::pipe_never_read ? "a pipe" : "a terminal");
    fd_pair ends;
    if (kind == stuck::pipe_never_read) {
      ASSERT_EQ(pipe2(ends.fds.data(), O_CLOEXEC), 0);
    } else {
      open_terminal(ends);
      ASSERT_FALSE(HasFatalFailure());
    }
    fill(ends.fds[1]);
    ASSERT_FALSE(HasFatalFailure());
    const int flags = fcntl(ends.fds[1], F_GETFL);
    auto before = steady_clock::now();
    EXPECT_FALSE(write_briefly(ends.fds[1], "Login timed out.\n", milliseconds(300)));
    auto took = steady_clock::now() - before;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(300) + std::chrono::seconds(5)) << "a guard, not a timing";
    EXPECT_EQ(fcntl(ends.fds[1], F_GETFL), flags) << "its flags as they were";
  }
}

}  // namespace
}  // namespace trevallion::trap
