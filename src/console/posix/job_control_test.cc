#include "console/posix/job_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "console/posix/key_press.h"

namespace trevallion {
namespace {

// What the job-control parent saw, as its exit status.
enum outcome : int {
  as_it_should_be = 0,
  not_watching = 1,
  not_stopped = 2,
  resumed_in_the_background = 3,
  not_stopped_by_its_read = 4,
  resume_not_told = 5,
  input_not_told = 6,
  did_not_end_well = 7,
};

// The watched wait, in a process group of its own that takes the terminal:
// reports "w" on `report` once watching, then what ends each wait, "r" for
// resumed and "i" for input, until there is input.
[[noreturn]] void run_watched(int terminal, int report) {
  setpgid(0, 0);
  tcsetpgrp(terminal, getpgrp());
  static_cast<void>(std::signal(SIGTTOU, SIG_DFL));  // cannot fail for SIGTTOU
  {
    job_control jobs(terminal);
    job_control::phase waiting = jobs.enter(console_phase::at_prompt);
    [[maybe_unused]] ssize_t said = write(report, "w", 1);
    for (;;) {
      bool resumed = waiting.wait_for_input() == input_wait::resumed;
      said = write(report, resumed ? "r" : "i", 1);
      if (!resumed) break;
    }
  }
  _exit(0);
}

// The next report, or 0 when none comes within a guard against hanging.
char next_report(int report) {
  pollfd entry{report, POLLIN, 0};
  char byte = 0;
  if (poll(&entry, 1, 10000) != 1 || read(report, &byte, 1) != 1) return 0;
  return byte;
}

bool nothing_reported(int report) {
  pollfd entry{report, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

// The signal that stopped `pid` next, or 0 if it ends or is not stopped
// within a guard against hanging.
int next_stop(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (got == pid) return WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
    if (got < 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// A shell in miniature, leading the terminal's session: stops the watched
// wait and continues it, in the background first when `bg`, then in the
// foreground; then types a line.
[[noreturn]] void run_shell(int terminal, int master, bool bg) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  // A shell's own terminal changes go through. Cannot fail for SIGTTOU.
  static_cast<void>(std::signal(SIGTTOU, SIG_IGN));
  int report[2];
  if (pipe(report) != 0) _exit(did_not_end_well);
  pid_t watched = fork();
  if (watched == 0) run_watched(terminal, report[1]);
  setpgid(watched, watched);
  if (next_report(report[0]) != 'w') _exit(not_watching);

  kill(watched, SIGTSTP);
  if (next_stop(watched) != SIGTSTP) _exit(not_stopped);
  if (bg) {
    tcsetpgrp(terminal, getpgrp());
    kill(watched, SIGCONT);
    // Stopped again, by the terminal, before it reports anything.
    if (next_stop(watched) != SIGTTIN) _exit(not_stopped_by_its_read);
    if (!nothing_reported(report[0])) _exit(resumed_in_the_background);
  }
  tcsetpgrp(terminal, watched);
  kill(watched, SIGCONT);
  if (next_report(report[0]) != 'r') _exit(resume_not_told);
  if (write(master, "line\n", 5) != 5 || next_report(report[0]) != 'i') _exit(input_not_told);
  int status = 0;
  waitpid(watched, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(did_not_end_well);
  _exit(as_it_should_be);
}

int outcome_for(bool bg) {
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return -1;
  pid_t shell = fork();
  if (shell < 0) return -1;
  if (shell == 0) run_shell(terminal, master, bg);
  int status = 0;
  waitpid(shell, &status, 0);
  close(master);
  close(terminal);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(job_control, tells_a_resume_in_the_foreground_then_input) {
  EXPECT_EQ(outcome_for(false), as_it_should_be);
}

TEST(job_control, is_stopped_by_the_terminal_in_the_background_until_fg) {
  EXPECT_EQ(outcome_for(true), as_it_should_be);
}

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// What the job-control parent of the pause saw, as its exit status.
enum pause_outcome : int {
  pause_as_it_should_be = 0,
  not_stopped_by_ctrl_z = 1,
  stopped_with_its_own_settings = 2,
  own_settings_not_taken_again = 3,
  pause_did_not_end_well = 4,
};

// The pause, in a process group of its own, as a job of the calling
// process's session: it takes the terminal, takes the program's own
// settings, says so on `ready`, and waits for a key.
[[noreturn]] void run_pause(int terminal, int ready) {
  setpgid(0, 0);
  tcsetpgrp(terminal, getpgrp());
  static_cast<void>(std::signal(SIGTTOU, SIG_DFL));  // cannot fail for SIGTTOU
  {
    job_control jobs(terminal);
    job_control::phase waiting = jobs.enter(console_phase::in_pause, terminal_mode::own);
    [[maybe_unused]] ssize_t said = write(ready, "k", 1);
    while (waiting.wait_for_input() != input_wait::input) {
    }
    if (wait_for_key_press(terminal) != 0) _exit(1);
  }
  _exit(0);
}

bool wait_for_own_settings(int terminal) {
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
[[noreturn]] void run_pause_shell(int terminal, const termios& found, int to_test, int key_typed) {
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
  if (!same(now, found)) _exit(stopped_with_its_own_settings);

  tcsetpgrp(terminal, pause);
  kill(pause, SIGCONT);
  if (!wait_for_own_settings(terminal)) _exit(own_settings_not_taken_again);
  [[maybe_unused]] ssize_t said = write(to_test, "k", 1);
  if (read(key_typed, &byte, 1) != 1) _exit(pause_did_not_end_well);
  waitpid(pause, &status, 0);
  tcgetattr(terminal, &now);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !same(now, found))
    _exit(pause_did_not_end_well);
  _exit(pause_as_it_should_be);
}

TEST(job_control, ctrl_z_handled_from_the_background_still_puts_the_terminal_back) {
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
  if (shell == 0) run_pause_shell(terminal, found, to_test[1], key_typed[0]);
  close(to_test[1]);
  char byte;
  if (read(to_test[0], &byte, 1) == 1) {  // its own settings again: type a key
    ASSERT_EQ(write(master, "q", 1), 1);
    ASSERT_EQ(write(key_typed[1], "k", 1), 1);
  }
  int status = 0;
  waitpid(shell, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), pause_as_it_should_be);
  for (int fd : {master, terminal, to_test[0], key_typed[0], key_typed[1]}) close(fd);
}

// The pause, ending as a job of the calling process's session that the
// shell has put in the background meanwhile: giving the terminal its
// settings as found stops it (SIGTTOU) half-way through the change.
[[noreturn]] void run_pause_ended_in_the_background(int terminal, int ready, int go) {
  setpgid(0, 0);
  tcsetpgrp(terminal, getpgrp());
  static_cast<void>(std::signal(SIGTTOU, SIG_DFL));  // cannot fail for SIGTTOU
  job_control jobs(terminal);
  {
    job_control::phase waiting = jobs.enter(console_phase::in_pause, terminal_mode::own);
    [[maybe_unused]] ssize_t said = write(ready, "k", 1);
    char byte;
    [[maybe_unused]] ssize_t got = read(go, &byte, 1);
  }
  _exit(0);
}

// What the shell of the ending pause saw, as its exit status.
enum ending_outcome : int {
  ended_as_it_should = 0,
  not_stopped_in_the_change = 1,
  not_ended_by_the_signal = 2,
  ended_with_its_own_settings = 3,
  ending_did_not_go_well = 4,
};

// A shell in miniature, leading the terminal's session: takes the terminal
// from the pause, lets the pause end so that its change of settings stops
// it, then sends an ending signal and the continue together (as a shell
// that exits sends SIGHUP and SIGCONT to its stopped jobs, and `kill %1`
// SIGTERM and SIGCONT), giving it the terminal back first when `fg`.
[[noreturn]] void run_ending_shell(int terminal, const termios& found, int ending_signal, bool fg) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  static_cast<void>(std::signal(SIGTTOU, SIG_IGN));  // cannot fail for SIGTTOU
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) _exit(ending_did_not_go_well);
  pid_t pause = fork();
  if (pause == 0) run_pause_ended_in_the_background(terminal, ready[1], go[0]);
  setpgid(pause, pause);
  char byte;
  if (read(ready[0], &byte, 1) != 1) _exit(ending_did_not_go_well);
  tcsetpgrp(terminal, getpgrp());
  if (write(go[1], "g", 1) != 1) _exit(ending_did_not_go_well);
  int status = 0;
  waitpid(pause, &status, WUNTRACED);
  if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTTOU) _exit(not_stopped_in_the_change);
  kill(pause, ending_signal);
  if (fg) tcsetpgrp(terminal, pause);
  kill(pause, SIGCONT);
  waitpid(pause, &status, WUNTRACED);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != ending_signal) {
    kill(pause, SIGKILL);
    _exit(not_ended_by_the_signal);
  }
  termios now{};
  tcgetattr(terminal, &now);
  _exit(same(now, found) ? ended_as_it_should : ended_with_its_own_settings);
}

// An ending signal that comes while the settings as found are being given
// back, between the program's note of that and the change itself, ends the
// process at once, in the foreground or the background, with the terminal
// as found.
TEST(job_control, an_end_in_the_middle_of_giving_the_settings_back_leaves_them_as_found) {
  for (auto [ending_signal, fg] : {std::pair{SIGTERM, true}, std::pair{SIGHUP, true},
                                   std::pair{SIGTERM, false}, std::pair{SIGHUP, false}}) {
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    termios found{};
    tcgetattr(terminal, &found);
    pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) run_ending_shell(terminal, found, ending_signal, fg);
    int status = 0;
    waitpid(shell, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ended_as_it_should)
        << "signal " << ending_signal << (fg ? " with fg" : " in the background");
    close(master);
    close(terminal);
  }
}

// What the terminal's far end has, read until `text` has come or for a
// guard time; what came.
std::string read_until(int master, std::string_view text) {
  std::string got;
  std::array<char, 256> chunk{};
  pollfd entry{master, POLLIN, 0};
  while (got.find(text) == std::string::npos && poll(&entry, 1, 10000) == 1) {
    ssize_t count = read(master, chunk.data(), chunk.size());
    if (count <= 0) break;
    got.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return got;
}

// The program leading its own session on the terminal, waiting at the
// prompt (or in the pause, `at_prompt` false), as under a forced ssh
// command or a systemd unit: reports "w" once waiting, then what ends each
// wait: "r" resumed, "z" resized, "i" input.
[[noreturn]] void run_session_leader(int terminal, int report, bool at_prompt) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  {
    job_control jobs(terminal, {terminal, "<erased>", {}});
    job_control::phase waiting =
        jobs.enter(at_prompt ? console_phase::at_prompt : console_phase::in_pause);
    [[maybe_unused]] ssize_t said = write(report, "w", 1);
    for (;;) {
      input_wait why = waiting.wait_for_input();
      const char* what = why == input_wait::resumed ? "r" : why == input_wait::resized ? "z" : "i";
      said = write(report, what, 1);
      if (why == input_wait::input) break;
    }
  }
  _exit(0);
}

struct session_leader {
  int master = -1;
  int terminal = -1;
  int report[2] = {-1, -1};
  pid_t pid = -1;

  explicit session_leader(bool at_prompt) {
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 || pipe(report) != 0)
      throw std::runtime_error("openpty or pipe");
    pid = fork();
    if (pid == 0) run_session_leader(terminal, report[1], at_prompt);
    close(report[1]);
  }
  ~session_leader() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (int fd : {master, terminal, report[0]}) close(fd);
  }
  session_leader(const session_leader&) = delete;
  session_leader& operator=(const session_leader&) = delete;
};

// Its process group is orphaned, so the kernel throws the stop away: the
// wait tells of it as of a resume, each time, so that the screen the erase
// emptied is drawn again. The process never stops.
TEST(job_control, a_stop_that_cannot_happen_erases_at_the_prompt_and_resumes) {
  session_leader leader(true);
  ASSERT_EQ(next_report(leader.report[0]), 'w');
  for (int stop = 1; stop <= 3; ++stop) {
    ASSERT_EQ(kill(leader.pid, SIGTSTP), 0);
    EXPECT_EQ(next_report(leader.report[0]), 'r') << "stop " << stop;
    EXPECT_EQ(read_until(leader.master, "<erased>"), "<erased>") << "stop " << stop;
  }
  ASSERT_EQ(write(leader.master, "x\n", 2), 2);
  EXPECT_EQ(next_report(leader.report[0]), 'i');
}

// Only at the prompt does a stop erase.
TEST(job_control, a_stop_in_the_pause_erases_nothing) {
  session_leader leader(false);
  ASSERT_EQ(next_report(leader.report[0]), 'w');
  ASSERT_EQ(kill(leader.pid, SIGTSTP), 0);
  EXPECT_EQ(next_report(leader.report[0]), 'r');
  ASSERT_EQ(write(leader.master, "x\n", 2), 2);
  EXPECT_EQ(next_report(leader.report[0]), 'i');
  // The echo of the line comes after anything the stop wrote.
  std::string written = read_until(leader.master, "x\r\n");
  EXPECT_NE(written.find("x\r\n"), std::string::npos);
  EXPECT_EQ(written.find("<erased>"), std::string::npos);
}

// A new size of the terminal (SIGWINCH to its foreground) ends the wait.
TEST(job_control, tells_a_resize) {
  session_leader leader(true);
  ASSERT_EQ(next_report(leader.report[0]), 'w');
  winsize size{30, 100, 0, 0};
  ASSERT_EQ(ioctl(leader.master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(next_report(leader.report[0]), 'z');
  ASSERT_EQ(write(leader.master, "x\n", 2), 2);
  EXPECT_EQ(next_report(leader.report[0]), 'i');
}

bool ignored(int signal_number) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

bool blocked(int signal_number) {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);  // NOLINT(concurrency-mt-unsafe)
  return sigismember(&mask, signal_number) == 1;
}

// As whoever started the program left them: a stop or an end ignored stays
// ignored. SIGCONT and SIGWINCH, which the program needs to draw its screen
// again, are let through for the run however they came; all is as it was
// afterwards.
TEST(job_control, keeps_ignored_signals_ignored_and_lets_the_continue_through) {
  struct sigaction ignore {
  }, before_tstp{}, before_int{}, before_cont{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGTSTP, &ignore, &before_tstp), 0);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &before_int), 0);
  ASSERT_EQ(sigaction(SIGCONT, &ignore, &before_cont), 0);
  sigset_t blocking, mask_before;
  sigemptyset(&blocking);
  sigaddset(&blocking, SIGCONT);
  sigaddset(&blocking, SIGWINCH);
  sigaddset(&blocking, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocking, &mask_before);  // NOLINT(concurrency-mt-unsafe)
  {
    job_control jobs(-1);
    EXPECT_TRUE(ignored(SIGTSTP));
    EXPECT_TRUE(ignored(SIGINT));
    EXPECT_FALSE(ignored(SIGCONT)) << "the continue would go unheard";
    EXPECT_FALSE(ignored(SIGTERM));
    EXPECT_FALSE(blocked(SIGCONT));
    EXPECT_FALSE(blocked(SIGWINCH));
    EXPECT_TRUE(blocked(SIGHUP));
    EXPECT_THROW(job_control second(-1), std::logic_error);
  }
  EXPECT_TRUE(ignored(SIGCONT));
  EXPECT_TRUE(blocked(SIGCONT));
  EXPECT_TRUE(blocked(SIGWINCH));
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);  // NOLINT(concurrency-mt-unsafe)
  sigaction(SIGTSTP, &before_tstp, nullptr);
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGCONT, &before_cont, nullptr);
}

}  // namespace
}  // namespace trevallion
