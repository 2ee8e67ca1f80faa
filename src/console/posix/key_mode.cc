#include "console/posix/key_mode.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "console/posix/resume_watch.h"
#include "console/posix/stop_signal.h"
#include "console/posix/stream_io.h"
#include "console/wipe.h"

namespace trevallion {
namespace {

constexpr std::array restoring_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array job_control_signals = {SIGTSTP, SIGCONT};
constexpr std::size_t handled_count = restoring_signals.size() + job_control_signals.size();

// A signal handler can reach only what lives at namespace scope: the
// terminal, its settings as found and in key mode. All are written before
// any handler is installed and left alone while one is.
int saved_fd = -1;
termios saved_settings{};
termios key_settings{};

// What the signals did before the handlers took over, to hand back after.
struct previous_action {
  int signal_number = 0;
  struct sigaction action {};
};
std::array<previous_action, handled_count> previous_actions{};

// Keeps errno as the interrupted code left it: a handler that changed it
// would make a failed call look like another failure.
class errno_keeper {
 public:
  errno_keeper() : saved_(errno) {}
  ~errno_keeper() { errno = saved_; }
  errno_keeper(const errno_keeper&) = delete;
  errno_keeper& operator=(const errno_keeper&) = delete;

 private:
  int saved_;
};

// Only async-signal-safe calls in every handler.

// Puts the terminal back, then lets the signal do what it would have done
// without us: end the process.
extern "C" void restore_and_reraise(int signal_number) {
  errno_keeper keep;
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  raise_by_default(signal_number);  // delivered once this handler returns
}

// Key mode again, once the program is the terminal's foreground again. Run
// in the background (after `bg`), it leaves the terminal to the shell; its
// next read stops it, and the `fg` that wakes it comes back here.
extern "C" void resume_key_mode(int) {
  errno_keeper keep;
  if (tcgetpgrp(saved_fd) == getpgrp()) tcsetattr(saved_fd, TCSANOW, &key_settings);
  // This handler takes over from a resume watch's, if one is alive.
  note_continued();
}

// Ctrl-Z: the terminal as found, then stop as the default action would.
//
// SIGTTOU is blocked while this runs (see `install_stop_safe`): otherwise a
// settings change from the background, where the shell may already have
// taken the terminal back, would stop it a second time, and the settings
// would never change.
extern "C" void restore_and_stop(int signal_number) {
  errno_keeper keep;
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  stop_by_default(signal_number);
  // Continued: SIGCONT's handler has run already where it could.
  install_stop_safe(signal_number, restore_and_stop);
  resume_key_mode(SIGCONT);
}

void install_handlers() {
  std::size_t slot = 0;
  auto take_over = [&slot](int signal_number, void (*handler)(int)) {
    previous_action& previous = previous_actions[slot];
    previous.signal_number = signal_number;
    sigaction(signal_number, nullptr, &previous.action);
    // A signal ignored by whoever started us stays ignored.
    if (previous.action.sa_handler != SIG_IGN) install_stop_safe(signal_number, handler);
    ++slot;
  };
  for (int signal_number : restoring_signals) take_over(signal_number, restore_and_reraise);
  take_over(SIGTSTP, restore_and_stop);
  take_over(SIGCONT, resume_key_mode);
}

void remove_handlers() {
  for (const previous_action& previous : previous_actions)
    sigaction(previous.signal_number, &previous.action, nullptr);
}

constexpr char escape = '\x1b';

// The bytes of one key usually arrive in one read; the rest of a sequence
// that came apart is taken as it trickles in.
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

key_mode::key_mode(int fd) : fd_(fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  saved_fd = fd;
  saved_settings = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With output flow control on, Ctrl-S would freeze the screen rather than
  // end the pause, and Ctrl-Q would never reach it.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  key_settings = settings;
  install_handlers();
  changed_ = tcsetattr(fd, TCSANOW, &settings) == 0;
  if (!changed_) remove_handlers();
}

key_mode::~key_mode() {
  if (!changed_) return;
  tcsetattr(fd_, TCSANOW, &saved_settings);
  remove_handlers();
}

int wait_for_key_press(int fd, std::chrono::milliseconds sequence_wait) {
  std::array<char, 64> key{};
  read_result got = read_some(fd, key);
  // Where the read ends inside a sequence is not worth working out: the
  // rest of any key that starts with ESC is waited for.
  bool escape_key = got.count > 0 && key[0] == escape;
  wipe(key);
  if (got.count == 0) return got.error;
  if (escape_key) drain_escape_sequence(fd, sequence_wait);
  tcflush(fd, TCIFLUSH);
  return 0;
}

}  // namespace trevallion
