#include "confine/system_call_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "confine/allowed_calls.h"

namespace trevallion::confine {
namespace {

// Whether this kernel takes seccomp filters at all, asked apart from the
// code under test: given no program, it faults on reading one (EFAULT);
// without seccomp, or under qemu-user, it refuses the mode (EINVAL).
bool kernel_takes_filters() {
  errno = 0;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr) != 0 && errno == EFAULT;
}

std::string in_words(int wait_status) {
  if (WIFEXITED(wait_status))
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const char* name = sigabbrev_np(WTERMSIG(wait_status));
    return std::string("killed by SIG") + (name != nullptr ? name : "?");
  }
  return "status " + std::to_string(wait_status);
}

// What a child says when confine() did not do what this kernel lets it.
constexpr int wrong_confinement = 70;

// Runs `before` (unconfined), then confines a child to `calls`, runs
// `steps` there and ends it with status 0, or with 1 + the number of the
// first step that failed; how it ended, in words.
std::string in_confined_child(const system_call_list& calls,
                              const std::vector<std::function<bool()>>& steps) {
  bool takes = kernel_takes_filters();
  pid_t child = fork();
  if (child == 0) {
    confinement got = confine(calls);
    if (got != (takes ? confinement::confined : confinement::not_available))
      _exit(wrong_confinement);
    for (std::size_t step = 0; step < steps.size(); ++step)
      if (!steps[step]()) _exit(static_cast<int>(step + 1));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return in_words(status);
}

std::string in_confined_child(const system_call_list& calls, const std::function<bool()>& step) {
  return in_confined_child(calls, std::vector{step});
}

extern "C" void note_signal(int) {}

// A pseudo-terminal, as the program's terminal, opened before the filter.
struct terminal_pair {
  int master = -1;
  int slave = -1;
  terminal_pair() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~terminal_pair() {
    close(master);
    close(slave);
  }
  terminal_pair(const terminal_pair&) = delete;
  terminal_pair& operator=(const terminal_pair&) = delete;
};

// Every kind of call the login screen makes at its prompt, in a burst, at a
// stop and at its end, by the calls the C library makes for them and by
// the fallbacks where the vDSO does not answer.
TEST(login_screen_filter, lets_through_what_the_program_does) {
  terminal_pair terminal;
  ASSERT_GE(terminal.slave, 0);
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(pipe(pipe_ends.data()), 0);
  int slave = terminal.slave;
  int out = pipe_ends[1];
  int in = pipe_ends[0];
  std::vector<std::function<bool()>> steps{
      [&] { return write(out, "ab", 2) == 2; },
      [&] {
        std::array<char, 2> got{};
        return read(in, got.data(), got.size()) == 2;
      },
      [&] {
        pollfd entry{in, POLLIN, 0};
        return poll(&entry, 1, 1) == 0;
      },
      [&] {
        termios settings{};
        return tcgetattr(slave, &settings) == 0 && tcsetattr(slave, TCSANOW, &settings) == 0;
      },
      [&] { return isatty(slave) == 1 && tcflush(slave, TCIFLUSH) == 0 && tcdrain(slave) == 0; },
      [&] {
        winsize size{};
        int queued = -1;
        return ioctl(slave, TIOCGWINSZ, &size) == 0 && ioctl(slave, TIOCOUTQ, &queued) == 0;
      },
      [&] { return tcgetpgrp(slave) == -1 && errno == ENOTTY && getpgrp() > 0; },
      [&] {
        struct stat status {};
        return fstat(slave, &status) == 0 && S_ISCHR(status.st_mode);
      },
      [] {
        timespec now{};
        return syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now) == 0;
      },
      [] {
        timespec nap{0, 1'000'000};
        return clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr) == 0 &&
               nanosleep(&nap, nullptr) == 0;
      },
      [] {
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGWINCH);
        return sigaction(SIGWINCH, &action, nullptr) == 0 && raise(SIGWINCH) == 0 &&
               // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
               sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0;
      },
      [] {
        // Far above the heap's threshold: mmap() and munmap().
        std::vector<char> big(64UL << 20, 'x');
        return big.back() == 'x';
      },
  };
  EXPECT_EQ(in_confined_child(login_screen_calls(), steps), "exited with status 0");
}

// The login shell, once the program is started: it waits for it, passes
// signals on, watches and resets the terminal, and writes its last line.
TEST(login_shell_filter, lets_through_what_the_shell_does) {
  terminal_pair terminal;
  ASSERT_GE(terminal.slave, 0);
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  int slave = terminal.slave;
  // The program, started before the filter.
  pid_t program = -1;
  std::vector<std::function<bool()>> after{
      [&] { return kill(program, SIGTERM) == 0; },
      [&] {
        timespec tick{5, 0};
        siginfo_t info{};
        return sigtimedwait(&watched, &info, &tick) == SIGCHLD;
      },
      [&] {
        int status = 0;
        return waitpid(program, &status, 0) == program && WIFSIGNALED(status);
      },
      [&] {
        struct stat status {};
        return fstat(slave, &status) == 0;
      },
      [&] {
        termios settings{};
        return tcgetattr(slave, &settings) == 0 && tcsetattr(slave, TCSANOW, &settings) == 0 &&
               // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
               tcflush(slave, TCIFLUSH) == 0 && tcflow(slave, TCOON) == 0;
      },
      [&] {
        int flags = fcntl(slave, F_GETFL);
        pollfd entry{slave, POLLOUT, 0};
        return flags >= 0 && fcntl(slave, F_SETFL, flags | O_NONBLOCK) == 0 &&
               poll(&entry, 1, 100) == 1 && write(slave, "bye\r\n", 5) == 5;
      },
      [] {
        timespec nap{0, 1'000'000};
        return clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr) == 0;
      },
      [&] { return close(slave) == 0; },
  };
  pid_t child = fork();
  if (child == 0) {
    // Blocked before the fork, as the shell does.
    sigprocmask(SIG_BLOCK, &watched, nullptr);  // NOLINT(concurrency-mt-unsafe): one thread
    program = fork();
    if (program == 0) {
      sigprocmask(SIG_UNBLOCK, &watched, nullptr);  // NOLINT(concurrency-mt-unsafe)
      pause();
      _exit(0);
    }
    bool takes = kernel_takes_filters();
    if (confine(login_shell_calls()) !=
        (takes ? confinement::confined : confinement::not_available))
      _exit(wrong_confinement);
    for (std::size_t step = 0; step < after.size(); ++step)
      if (!after[step]()) _exit(static_cast<int>(step + 1));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(in_words(status), "exited with status 0");
}

// Where a call is forbidden: after the login screen's set-up, in the login
// shell once it started the program, or both.
enum class forbidden_in { both, screen, shell };

struct forbidden_call {
  const char* name;
  std::function<void()> call;
  forbidden_in where = forbidden_in::both;
  bool allowed_when_sanitized = false;
};

void PrintTo(const forbidden_call& c, std::ostream* out) { *out << c.name; }

std::vector<forbidden_call> forbidden_calls() {
  std::vector<forbidden_call> calls{
      {"execve",
       [] {
         std::array<char*, 1> none{nullptr};
         execve("/bin/true", none.data(), none.data());
         _exit(0);  // where nothing forbids it, /bin/true would end it so too
       }},
      {"openat",
       [] { close(static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY))); },
       forbidden_in::both, true},
      {"open /proc/self/maps", [] { close(open("/proc/self/maps", O_RDONLY)); }, forbidden_in::both,
       true},
      {"socket", [] { close(socket(AF_INET, SOCK_STREAM, 0)); }},
      {"connect",
       [] {
         sockaddr_in nowhere{};
         nowhere.sin_family = AF_INET;
         static_cast<void>(connect(-1, reinterpret_cast<sockaddr*>(&nowhere), sizeof nowhere));
       }},
      {"ptrace", [] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, forbidden_in::both, true},
      {"fork",
       [] {
         if (syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) == 0) _exit(0);
       },
       forbidden_in::both, true},
      {"kill", [] { kill(getpid(), 0); }, forbidden_in::screen},
      {"read",
       [] {
         char byte = 0;
         static_cast<void>(read(-1, &byte, 1));
       },
       forbidden_in::shell},
      {"prctl", [] { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }, forbidden_in::both, true},
      {"ioctl TIOCSTI",
       [] {
         char key = 'x';
         ioctl(STDIN_FILENO, TIOCSTI, &key);
       }},
      {"ioctl GIO_UNIMAP",
       [] {
         unimapdesc map{0, nullptr};
         ioctl(STDOUT_FILENO, GIO_UNIMAP, &map);
       }},
      {"mmap executable",
       [] {
         munmap(mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
                4096);
       }},
      {"mprotect",
       [] {
         void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         mprotect(page, 4096, PROT_READ | PROT_EXEC);
       }},
  };
#ifdef __NR_open
  calls.push_back({"open",
                   [] { close(static_cast<int>(syscall(SYS_open, "/etc/passwd", O_RDONLY))); },
                   forbidden_in::both, true});
#endif
#ifdef __x86_64__
  // x32's getpid: x86_64's number with x32's bit.
  calls.push_back({"x32 getpid", [] { syscall(0x40000000 | SYS_getpid); }});
  // i386's exit(0) through its own entry, whose number 1 is x86_64's
  // write(): only the architecture tells the two apart.
  calls.push_back({"i386 exit", [] {
                     long number = 1;
                     asm volatile("int $0x80" : "+a"(number) : "b"(0) : "memory");
                   }});
#endif
  return calls;
}

std::vector<forbidden_call> forbidden_calls_of(forbidden_in program) {
  std::vector<forbidden_call> chosen;
  for (forbidden_call& each : forbidden_calls())
    if (each.where == forbidden_in::both || each.where == program) chosen.push_back(each);
  return chosen;
}

std::string test_name(const testing::TestParamInfo<forbidden_call>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  return name;
}

std::function<bool()> as_step(const forbidden_call& forbidden) {
  return [&forbidden] {
    forbidden.call();
    return true;
  };
}

// Where the kernel takes no filter, the process runs on as before; in the
// sanitizers' build, what their runtimes need is let through.
std::string expected_for(const forbidden_call& forbidden) {
  bool let_through = forbidden.allowed_when_sanitized && sanitizers_allowed;
  return kernel_takes_filters() && !let_through ? "killed by SIGSYS" : "exited with status 0";
}

class login_screen_refuses : public testing::TestWithParam<forbidden_call> {};

// Each of them, anywhere after the set-up, is a fault in the program or an
// attack on it: it ends the program.
TEST_P(login_screen_refuses, and_the_program_ends) {
  const forbidden_call& forbidden = GetParam();
  EXPECT_EQ(in_confined_child(login_screen_calls(), as_step(forbidden)), expected_for(forbidden));
}

INSTANTIATE_TEST_SUITE_P(table, login_screen_refuses,
                         testing::ValuesIn(forbidden_calls_of(forbidden_in::screen)), test_name);

class login_shell_refuses : public testing::TestWithParam<forbidden_call> {};

TEST_P(login_shell_refuses, and_the_shell_ends) {
  const forbidden_call& forbidden = GetParam();
  EXPECT_EQ(in_confined_child(login_shell_calls(), as_step(forbidden)), expected_for(forbidden));
}

INSTANTIATE_TEST_SUITE_P(table, login_shell_refuses,
                         testing::ValuesIn(forbidden_calls_of(forbidden_in::shell)), test_name);

}  // namespace
}  // namespace trevallion::confine
