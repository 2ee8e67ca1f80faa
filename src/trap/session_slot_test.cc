/*
 * Takes slots under prefixes that hold the process id and the test's name, and checks them from
 * two sides: the numbers session_slot reports, and the names the kernel lists in /proc/net/unix.
 * One test fills every slot and frees one in the middle; another forks a holder and kills it, with
 * a pipe telling the parent when the child's slot is taken.
 */
#include "trap/session_slot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trevallion::trap {
namespace {

constexpr int slots = 32;

// Names of this test's own, so that runs side by side never meet.
std::string test_prefix(const std::string& test) {
  return "trevallion-test/" + std::to_string(getpid()) + "/" + test + "/";
}

// The abstract names the kernel lists as bound under `prefix`, without
// their prefix.
std::set<std::string> bound_names(const std::string& prefix) {
  std::set<std::string> names;
  std::ifstream sockets("/proc/net/unix");
  for (std::string line; std::getline(sockets, line);) {
    std::size_t at = line.find(" @" + prefix);
    // The kernel prints the leading zero byte of an abstract name as `@`, so the two characters
    // skipped before the prefix are the space and that sign; what remains is the slot number.
    if (at != std::string::npos) names.insert(line.substr(at + 2 + prefix.size()));
  }
  return names;
}

TEST(session_slot, holds_each_of_its_slots_once_refuses_one_more_and_gives_a_freed_one_again) {
  const std::string prefix = test_prefix("limit");
  std::vector<std::optional<session_slot>> held;
  for (int i = 0; i < slots; ++i) {
    held.push_back(session_slot::take(prefix, slots));
    ASSERT_TRUE(held.back().has_value()) << "slot " << i;
    EXPECT_EQ(held.back()->number(), i);
    EXPECT_NE(fcntl(held.back()->fd(), F_GETFD) & FD_CLOEXEC, 0) << "slot " << i;
  }
  std::set<std::string> expected;
  for (int i = 0; i < slots; ++i) expected.insert(std::to_string(i));
  EXPECT_EQ(bound_names(prefix), expected);

  EXPECT_FALSE(session_slot::take(prefix, slots).has_value());
  // Freeing one from the middle shows that take() searches from 0 again: it must give 7, the one
  // gap.
  held[7].reset();
  std::optional<session_slot> again = session_slot::take(prefix, slots);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->number(), 7);
  EXPECT_FALSE(session_slot::take(prefix, slots).has_value());
}

TEST(session_slot, a_slot_held_by_another_process_is_free_again_once_it_is_killed) {
  const std::string prefix = test_prefix("killed");
  std::array<int, 2> ready{};
  ASSERT_EQ(pipe(ready.data()), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::optional<session_slot> slot = session_slot::take(prefix, slots);
    char taken = slot && slot->number() == 0 ? 'y' : 'n';
    static_cast<void>(write(ready[1], &taken, 1));
    pause();
    _exit(0);
  }
  // With the parent's writing end closed, a child that dies before reporting makes the read return
  // 0 instead of blocking.
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  EXPECT_EQ(taken, 'y');

  std::optional<session_slot> beside = session_slot::take(prefix, slots);
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(beside->number(), 1);

  kill(holder, SIGKILL);
  // Once the child has been waited for, its descriptors are closed and slot 0 can be bound again.
  waitpid(holder, nullptr, 0);
  std::optional<session_slot> freed = session_slot::take(prefix, slots);
  ASSERT_TRUE(freed.has_value());
  EXPECT_EQ(freed->number(), 0);
}

TEST(session_slot, the_prefix_names_the_account) {
  EXPECT_EQ(slot_prefix("trevallion-shell", 1001), "trevallion-shell/1001/");
}

}  // namespace
}  // namespace trevallion::trap
