#include "console/posix/key_mode.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace trevallion {
namespace {

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// What the job-control parent saw, as its exit status.
enum outcome : int {
  as_it_should_be = 0,
  not_stopped_by_ctrl_z = 1,
  stopped_with_the_keys_settings = 2,
  key_mode_not_taken_again = 3,
  pause_did_not_end_well = 4,
};

// The pause, in a process group of its own, as a job of the calling
// process's session: it takes the terminal, comes into key mode, says so on
// `ready`, and waits for a key.
[[noreturn]] void run_pause(int terminal, int ready) {
  setpgid(0, 0);
  tcsetpgrp(terminal, getpgrp());
  static_cast<void>(std::signal(SIGTTOU, SIG_DFL));  // cannot fail for SIGTTOU
  {
    key_mode keys(terminal);
    [[maybe_unused]] ssize_t said = write(ready, "k", 1);
    if (wait_for_key_press(terminal) != 0) _exit(1);
  }
  _exit(0);
}

bool wait_for_key_mode(int terminal) {
  for (int tries = 0; tries < 500; ++tries) {
    termios now{};
    tcgetattr(terminal, &now);
    if ((now.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A shell in miniature, leading the terminal's session: starts the pause,
// takes the terminal back from it before it has handled Ctrl-Z (as a shell
// may, once the rest of a job has stopped), then brings it back with fg.
[[noreturn]] void run_shell(int terminal, const termios& found, int to_test, int key_typed) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  // A shell's own settings changes go through. Cannot fail for SIGTTOU.
  static_cast<void>(std::signal(SIGTTOU, SIG_IGN));
  int ready[2];
  if (pipe(ready) != 0) _exit(pause_did_not_end_well);
  pid_t pause = fork();
  if (pause == 0) run_pause(terminal, ready[1]);
  setpgid(pause, pause);
  char byte;
  if (read(ready[0], &byte, 1) != 1) _exit(pause_did_not_end_well);

  tcsetpgrp(terminal, getpgrp());
  kill(pause, SIGTSTP);
  int status = 0;
  waitpid(pause, &status, WUNTRACED);
  if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTSTP) _exit(not_stopped_by_ctrl_z);
  termios now{};
  tcgetattr(terminal, &now);
  if (!same(now, found)) _exit(stopped_with_the_keys_settings);

  tcsetpgrp(terminal, pause);
  kill(pause, SIGCONT);
  if (!wait_for_key_mode(terminal)) _exit(key_mode_not_taken_again);
  [[maybe_unused]] ssize_t said = write(to_test, "k", 1);
  if (read(key_typed, &byte, 1) != 1) _exit(pause_did_not_end_well);
  waitpid(pause, &status, 0);
  tcgetattr(terminal, &now);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !same(now, found))
    _exit(pause_did_not_end_well);
  _exit(as_it_should_be);
}

int unread(int terminal) {
  int waiting = 0;
  ioctl(terminal, FIONREAD, &waiting);
  return waiting;
}

// What the terminal hands over up to `sentinel`, read in key mode; "<none>"
// if the sentinel does not come within a guard time.
std::string read_up_to(int terminal, char sentinel) {
  std::string got;
  std::array<char, 64> chunk{};
  pollfd entry{terminal, POLLIN, 0};
  while (got.find(sentinel) == std::string::npos) {
    if (poll(&entry, 1, 10000) <= 0) return "<none>";
    ssize_t count = read(terminal, chunk.data(), chunk.size());
    if (count <= 0) return "<none>";
    got.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return got.substr(0, got.find(sentinel));
}

// Over a slow link the bytes of one key may come apart, in two pieces or
// more. Each piece comes a few milliseconds after the one before it has
// been read, well within the wait the test allows (a guard, 100 times the
// gap). A byte typed once the pause is over, and read back after it, shows
// whatever the pause left behind: all of the key came before it.
TEST(wait_for_key_press, takes_a_key_whose_bytes_come_apart_as_one) {
  struct split_case {
    const char* name;
    std::vector<std::string> pieces;
  };
  // clang-format off
  const split_case cases[] = {
      {"after_the_escape",         {"\x1b", "[A"}},
      {"inside_the_sequence",      {"\x1b[", "A"}},
      {"function_key",             {"\x1bO", "P"}},
      {"page_up",                  {"\x1b[5", "~"}},
      {"ctrl_up_in_four_pieces",   {"\x1b", "[", "1;5", "A"}},
      {"ctrl_f5_in_three_pieces",  {"\x1b[", "15;5", "~"}},
  };
  // clang-format on
  for (const split_case& c : cases) {
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    {
      key_mode keys(terminal);
      std::atomic<bool> pause_over = false;
      std::thread typist([&] {
        for (const std::string& piece : c.pieces) {
          ASSERT_EQ(write(master, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
          while (unread(terminal) > 0 && !pause_over) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      EXPECT_EQ(wait_for_key_press(terminal, std::chrono::milliseconds(500)), 0) << c.name;
      pause_over = true;
      typist.join();
      ASSERT_EQ(write(master, "z", 1), 1);
      EXPECT_EQ(read_up_to(terminal, 'z'), "")
          << c.name << ": part of the key was left for the shell";
    }
    close(master);
    close(terminal);
  }
}

TEST(key_mode, ctrl_z_handled_from_the_background_still_puts_the_terminal_back) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios found{};
  tcgetattr(terminal, &found);
  found.c_cc[VMIN] = 0;
  found.c_cc[VTIME] = 7;
  tcsetattr(terminal, TCSANOW, &found);
  int to_test[2], key_typed[2];
  ASSERT_EQ(pipe(to_test), 0);
  ASSERT_EQ(pipe(key_typed), 0);

  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) run_shell(terminal, found, to_test[1], key_typed[0]);
  close(to_test[1]);
  char byte;
  if (read(to_test[0], &byte, 1) == 1) {  // in key mode again: type a key
    ASSERT_EQ(write(master, "q", 1), 1);
    ASSERT_EQ(write(key_typed[1], "k", 1), 1);
  }
  int status = 0;
  waitpid(shell, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), as_it_should_be);
  for (int fd : {master, terminal, to_test[0], key_typed[0], key_typed[1]}) close(fd);
}

}  // namespace
}  // namespace trevallion
