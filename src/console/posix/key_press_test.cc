#include "console/posix/key_press.h"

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

#include "console/posix/job_control.h"

namespace trevallion {
namespace {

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
      termios found{};
      ASSERT_EQ(tcgetattr(terminal, &found), 0);
      termios own = own_settings(found);
      ASSERT_EQ(tcsetattr(terminal, TCSANOW, &own), 0);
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

}  // namespace
}  // namespace trevallion
