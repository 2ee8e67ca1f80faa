#include "console/posix/key_mode.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "console/posix/stream_io.h"

namespace trevallion {
namespace {

constexpr std::array restoring_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach only what lives at namespace scope: the
// terminal to put back, and how. Both are written before any handler is
// installed and left alone while one is.
int saved_fd = -1;
termios saved_settings{};

// What the signals did before the handlers took over, to hand back after.
std::array<struct sigaction, restoring_signals.size()> previous_actions{};

// Only async-signal-safe calls: put the terminal back, then let the signal
// do what it would have done without us.
extern "C" void restore_and_reraise(int signal_number) {
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // delivered once this handler returns
}

void install_handlers() {
  for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
    sigaction(restoring_signals[i], nullptr, &previous_actions[i]);
    // A signal ignored by whoever started us stays ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(restoring_signals[i], &action, nullptr);
  }
}

void remove_handlers() {
  for (std::size_t i = 0; i < restoring_signals.size(); ++i)
    sigaction(restoring_signals[i], &previous_actions[i], nullptr);
}

// The bytes of one key usually arrive in one read, but over a slow link the
// rest of an escape sequence may trail its ESC by a little. A lone ESC key
// costs this wait too, which no one notices at a "press any key" prompt.
constexpr int escape_sequence_wait_ms = 30;
constexpr char escape = '\x1b';

void drain_escape_sequence(int fd) {
  std::array<char, 64> rest{};
  pollfd entry{fd, POLLIN, 0};
  for (int reads = 0; reads < 16; ++reads) {
    if (poll(&entry, 1, escape_sequence_wait_ms) <= 0) return;
    if (read_some(fd, rest).count == 0) return;
  }
}

}  // namespace

key_mode::key_mode(int fd) : fd_(fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  saved_fd = fd;
  saved_settings = settings;
  install_handlers();
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  changed_ = tcsetattr(fd, TCSANOW, &settings) == 0;
  if (!changed_) remove_handlers();
}

key_mode::~key_mode() {
  if (!changed_) return;
  tcsetattr(fd_, TCSANOW, &saved_settings);
  remove_handlers();
}

int wait_for_key_press(int fd) {
  std::array<char, 64> key{};
  read_result got = read_some(fd, key);
  if (got.count == 0) return got.error;
  if (got.count == 1 && key[0] == escape) drain_escape_sequence(fd);
  tcflush(fd, TCIFLUSH);
  return 0;
}

}  // namespace trevallion
