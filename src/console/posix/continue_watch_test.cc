#include "console/posix/continue_watch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace trevallion {
namespace {

bool blocks_continue() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGCONT) == 1;
}

// What the watched child saw, as its exit status.
enum outcome : int {
  as_it_should_be = 0,
  seen_before_the_stop = 1,
  stop_not_seen = 2,
  seen_twice = 3,
  not_stopped = 4,
};

// Stops itself, and once continued by the parent, asks.
[[noreturn]] void stop_and_ask() {
  continue_watch watch;
  if (watch.continued()) _exit(seen_before_the_stop);
  if (raise(SIGSTOP) != 0) _exit(not_stopped);
  if (!watch.continued()) _exit(stop_not_seen);
  if (watch.continued()) _exit(seen_twice);
  _exit(as_it_should_be);
}

TEST(continue_watch, sees_a_stop_and_continue_once) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) stop_and_ask();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), as_it_should_be);
}

volatile sig_atomic_t handled = 0;
void count_continue(int) { handled = handled + 1; }

// A SIGCONT is let through to the process's own handler once asked about,
// not swallowed, and the mask is as it was afterwards.
TEST(continue_watch, lets_the_signal_through_and_puts_the_mask_back) {
  struct sigaction action {
  }, before{};
  action.sa_handler = count_continue;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGCONT, &action, &before), 0);
  handled = 0;
  ASSERT_FALSE(blocks_continue());
  {
    continue_watch watch;
    EXPECT_TRUE(blocks_continue());
    ASSERT_EQ(raise(SIGCONT), 0);
    EXPECT_EQ(handled, 0) << "it came through while watched";
    EXPECT_TRUE(watch.continued());
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(blocks_continue());
    EXPECT_FALSE(watch.continued());
  }
  EXPECT_FALSE(blocks_continue());
  EXPECT_EQ(handled, 1);
  sigaction(SIGCONT, &before, nullptr);
}

}  // namespace
}  // namespace trevallion
