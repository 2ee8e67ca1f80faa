// The world the account tests make is their own: what is made in it never
// reaches the host, whether the world is left in order or its process is
// killed, and two worlds at once never hold the same user id.

#include "private_world.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "process_status.h"
#include "trap_host.h"

namespace trevallion::ssh {
namespace {

namespace fs = std::filesystem;

bool has_account(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> strings{};
  return getpwnam_r(name.c_str(), &entry, strings.data(), strings.size(), &found) == 0 &&
         found != nullptr;
}

// What a world changes, made in it: an account (through useradd, as the
// tests do) and a file in its /run and one in its /var/log.
void change_the_world(const private_world& world, const std::string& name) {
  std::string command = "useradd --no-create-home --uid " + std::to_string(world.free_uid()) + " " +
                        name + " && touch /run/" + name + " /var/log/" + name;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(concurrency-mt-unsafe)
}

class a_private_world : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = why_no_private_world();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  const std::string name_ = "trevallion-world-" + std::to_string(getpid());
  const std::string host_accounts_ = read_file("/etc/passwd");
};

TEST_F(a_private_world, keeps_what_is_made_in_it_from_the_host) {
  {
    private_world world;
    change_the_world(world, name_);
    EXPECT_TRUE(has_account(name_));
    EXPECT_TRUE(fs::exists("/run/" + name_));
  }
  EXPECT_FALSE(has_account(name_));
  EXPECT_EQ(read_file("/etc/passwd"), host_accounts_);
  EXPECT_FALSE(fs::exists("/run/" + name_));
  EXPECT_FALSE(fs::exists("/var/log/" + name_));
}

TEST_F(a_private_world, leaves_nothing_when_its_process_is_killed) {
  std::array<int, 2> ready{};
  ASSERT_EQ(pipe(ready.data()), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    private_world world;
    change_the_world(world, name_);
    char made = has_account(name_) ? 'y' : 'n';
    static_cast<void>(write(ready[1], &made, 1));
    pause();
    _exit(0);
  }
  close(ready[1]);
  char made = 0;
  ASSERT_EQ(read(ready[0], &made, 1), 1);
  close(ready[0]);
  EXPECT_EQ(made, 'y');
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(e2e::process_status(status), e2e::process_status::ended_by(SIGKILL));
  EXPECT_FALSE(has_account(name_));
  EXPECT_EQ(read_file("/etc/passwd"), host_accounts_);
  EXPECT_FALSE(fs::exists("/run/" + name_));
  EXPECT_FALSE(fs::exists("/var/log/" + name_));
}

TEST_F(a_private_world, holds_a_user_id_no_other_world_holds_meanwhile) {
  std::array<int, 2> taken{};
  ASSERT_EQ(pipe(taken.data()), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(taken[0]);
    private_world world;
    uid_t id = world.free_uid();
    static_cast<void>(write(taken[1], &id, sizeof id));
    pause();
    _exit(0);
  }
  close(taken[1]);
  uid_t other = 0;
  ASSERT_EQ(read(taken[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
  close(taken[0]);
  {
    private_world world;
    EXPECT_NE(world.free_uid(), other);
    EXPECT_EQ(getpwuid(world.free_uid()), nullptr);  // NOLINT(concurrency-mt-unsafe)
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace trevallion::ssh
