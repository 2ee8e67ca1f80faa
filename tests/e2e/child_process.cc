/*
 * Runs the program under test in a forked child, on pipes (run_piped) or on a new pseudo-terminal
 * (terminal_run), and collects its output and wait status. In a terminal run, pump() moves output
 * into output_ and screen_ and types the screen's answers back; the waiting methods call it in a
 * loop, since a program whose output nobody reads stalls. at_rest() watches the run's processes so
 * that a wait can fail before its time limit. The parent closes its copies of the child's
 * descriptors after the fork, because end of file and hang-up come only when the last holder is
 * gone.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "proc_files.h"

namespace trevallion::e2e {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Sets what signal `number` does. It cannot fail for the signals the tests
// name, all of which may be caught.
void set_disposition(int number, void (*action)(int)) {
  static_cast<void>(std::signal(number, action));
}

// The test process ignores SIGPIPE so that a program which stops reading
// cannot kill it; the program itself gets the usual dispositions back.
void reset_child_signals() {
  for (int number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) set_disposition(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  // After fork() the child has one thread, so its mask is the process's.
  sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe)
  // A SIGQUIT test leaves no core file. The hard limit stays, so that a
  // test may allow core files again without the right to raise it.
  rlimit core{};
  // The limits are read first so that setrlimit() writes the hard limit back as it was.
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
}

// The program's own entries come first: getenv() takes the first of a name.
// Sanitizer runtimes are told where to report through the environment.
std::vector<std::string> child_environment(std::string lang, std::string term,
                                           const program_command& program) {
  std::vector<std::string> environment = program.environment;
  environment.push_back("TERM=" + std::move(term));
  environment.push_back("LANG=" + std::move(lang));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

// Everything is built before the fork: only async-signal-safe calls may
// follow it in the child.
struct exec_arguments {
  // The pointers in `argv` and `envp` point into `strings` and `environment` of the same object,
  // so it must outlive the exec and is passed by reference; a copy's pointers would still lead to
  // the first object's strings.
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;

  exec_arguments(const program_command& program, const std::vector<std::string>& arguments,
                 std::string lang, std::string term = "xterm")
      : strings(program.argv),
        environment(child_environment(std::move(lang), std::move(term), program)) {
    // All strings are in place before the first pointer is taken: growing the vector afterwards
    // could move them and leave the pointers dangling.
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

}  // namespace

bool become(uid_t user, gid_t group) {
  // The order matters: the groups go while the process still has the right to change them, and
  // setuid() comes last because it gives that right up.
  return setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0;
}

namespace {

[[noreturn]] void exec_program(const exec_arguments& exec) {
  // execve() takes the path as it stands, without a search through PATH. It returns only on
  // failure; _exit() then ends the child without running the exit handlers or flushing the stdio
  // buffers it shares in copy with the test process. 127 is the shell's status for a command not
  // found.
  execve(exec.argv[0], exec.argv.data(), exec.envp.data());
  _exit(127);
}

void set_up_input(input_kind in, int pipe_end) {
  switch (in) {
    case input_kind::pipe:
      // The copy made by dup2() lacks the close-on-exec flag, so descriptor 0 survives the exec
      // while the pipe's own descriptors close.
      dup2(pipe_end, 0);
      break;
    case input_kind::closed:
      close(0);
      break;
    case input_kind::directory: {
      // A directory opens for reading, but read() on it fails with EISDIR, which gives the program
      // an input error rather than an end of file.
      int dir = open("/", O_RDONLY | O_DIRECTORY);
      dup2(dir, 0);
      break;
    }
  }
}

void set_up_output(output_kind out, int pipe_end) {
  // Writes to /dev/full fail with ENOSPC, as on a full disk.
  if (out == output_kind::full_device)
    dup2(open("/dev/full", O_WRONLY), 1);
  else
    dup2(pipe_end, 1);
  // The flag belongs to the pipe's writing end, which the program inherits: with the pipe full,
  // its write() returns EAGAIN instead of waiting.
  if (out == output_kind::slow_pipe) fcntl(1, F_SETFL, O_NONBLOCK);
}

// Feeds `input` and collects both outputs until the program closes them. A
// slow reader takes a little of standard output at a time, and waits a
// little after each.
void talk(int to_child, std::string_view input, int from_out, int from_err, piped_run& run,
          bool slow) {
  std::array<char, 65536> chunk{};
  constexpr std::size_t slow_read_size = 256;
  std::size_t written = 0;
  // Closing at once gives the program an immediate end of file; the -1 left behind makes poll()
  // pass over the entry.
  if (to_child >= 0 && input.empty()) close(std::exchange(to_child, -1));
  // Ends when both outputs have reached end of file, so a process the program leaves behind with
  // one of them open keeps the loop going.
  while (from_out >= 0 || from_err >= 0) {
    std::array<pollfd, 3> entries{pollfd{to_child, POLLOUT, 0}, pollfd{from_out, POLLIN, 0},
                                  pollfd{from_err, POLLIN, 0}};
    // An interrupted poll() is simply tried again, as `revents` means nothing after a failure.
    if (poll(entries.data(), entries.size(), -1) < 0) continue;
    // Any event counts, POLLERR too: if the program has closed its input, the write fails with
    // EPIPE and the descriptor is closed, where a test for POLLOUT alone could spin.
    if (to_child >= 0 && entries[0].revents != 0) {
      ssize_t put = write(to_child, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put <= 0 || written == input.size()) close(std::exchange(to_child, -1));
    }
    for (auto [entry, fd, into] :
         {std::tuple{1, &from_out, &run.output}, std::tuple{2, &from_err, &run.errors}}) {
      if (*fd < 0 || entries[entry].revents == 0) continue;
      bool taking_slowly = slow && fd == &from_out;
      // At 256 bytes a read with a pause of 200 microseconds, a full pipe of 4096 bytes takes 16
      // reads to empty, so the program keeps meeting a full one.
      ssize_t got = read(*fd, chunk.data(), taking_slowly ? slow_read_size : chunk.size());
      if (taking_slowly) usleep(200);
      if (got > 0)
        into->append(chunk.data(), static_cast<std::size_t>(got));
      else
        close(std::exchange(*fd, -1));
    }
  }
  // Still open when the program closed both outputs before taking all of its input.
  if (to_child >= 0) close(to_child);
}

}  // namespace

program_command posix_program() { return {{TREVALLION_PROGRAM}, {}}; }

piped_run run_piped(const program_command& program, std::string_view input, input_kind in,
                    output_kind out, const std::vector<std::string>& arguments) {
  exec_arguments exec(program, arguments, "C.UTF-8");
  set_disposition(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's ends out of the program. If it inherited the writing end of
  // its own input, it would never see the end of that input.
  check(pipe2(in_pipe, O_CLOEXEC) == 0 && pipe2(out_pipe, O_CLOEXEC) == 0 &&
            pipe2(err_pipe, O_CLOEXEC) == 0,
        "pipe");
  // With no reader left from the start, the program's first write breaks.
  if (out == output_kind::broken_pipe) close(std::exchange(out_pipe[0], -1));
  // The smallest pipe, one page on common machines, fills after little output.
  if (out == output_kind::slow_pipe) fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);

  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    reset_child_signals();
    set_up_input(in, in_pipe[0]);
    set_up_output(out, out_pipe[1]);
    dup2(err_pipe[1], 2);
    exec_program(exec);
  }
  // The parent must let go of the child's ends: while it held a writing end of either output,
  // talk() would wait for an end of file that cannot come.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Leaves -1 for talk(), which then sends no input, whatever `input` holds.
  if (in != input_kind::pipe) close(std::exchange(in_pipe[1], -1));
  piped_run run;
  talk(in_pipe[1], input, out_pipe[0], err_pipe[0], run, out == output_kind::slow_pipe);
  // Waited for after talk(), since a program blocked on a full pipe could not end before its
  // output is read.
  waitpid(pid, &run.wait_status, 0);
  return run;
}

namespace {
// stty(1) with `arguments`, on terminal `fd`.
void run_stty(int fd, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string name = "stty";
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    // stty changes the terminal on its standard input. Unlike exec_program(), this looks the name
    // up in PATH and keeps the test's environment.
    dup2(fd, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "stty");
}
}  // namespace

void make_unusual(termios& settings) {
  // Values unlike the usual ones, so that settings put back from defaults rather than from a saved
  // copy show up. With VMIN 0 and VTIME 7 a non-canonical read returns empty after 0.7 s; erase is
  // Ctrl-H and kill Ctrl-Y, where Linux starts with DEL and Ctrl-U.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 7;
  settings.c_cc[VERASE] = '\x08';
  settings.c_cc[VKILL] = '\x19';
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
}

namespace {
terminal_setup make_setup(const program_command& program, std::string lang) {
  terminal_setup setup;
  setup.program = program;
  setup.lang = std::move(lang);
  return setup;
}
}  // namespace

terminal_run::terminal_run(std::string lang, const program_command& program)
    : terminal_run(make_setup(program, std::move(lang))) {}

terminal_run::terminal_run(terminal_setup setup)
    : screen_(setup.rows, setup.columns, setup.keeps_cleared) {
  set_disposition(SIGPIPE, SIG_IGN);
  winsize size{static_cast<unsigned short>(setup.rows), static_cast<unsigned short>(setup.columns),
               0, 0};
  int slave = -1;
  check(openpty(&master_, &slave, nullptr, nullptr, &size) == 0, "openpty");
  std::array<char, 64> name{};
  check(ptsname_r(master_, name.data(), name.size()) == 0, "ptsname");
  slave_name_ = name.data();
  // The program must not inherit the master: a copy there would keep the terminal alive after the
  // test closes its own.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Lets pump() read until nothing is left and type() notice a full input queue, neither of them
  // blocking.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  // Three layers of settings, each over the one before: the unusual ones, single flags, then
  // stty's arguments, which win where they overlap.
  if (setup.unusual_settings) {
    termios settings{};
    tcgetattr(slave, &settings);
    make_unusual(settings);
    tcsetattr(slave, TCSANOW, &settings);
  }
  if (setup.input_flags_set != 0 || setup.input_flags_cleared != 0 ||
      setup.local_flags_cleared != 0) {
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_iflag |= setup.input_flags_set;
    settings.c_iflag &= ~setup.input_flags_cleared;
    settings.c_lflag &= ~setup.local_flags_cleared;
    tcsetattr(slave, TCSANOW, &settings);
  }
  if (!setup.stty.empty()) run_stty(slave, setup.stty);
  // Taken after all the changes above, so it holds what the program finds at its start.
  tcgetattr(slave, &before_);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (setup.input_from_pipe) check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
  if (setup.nonblocking_input) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
  if (setup.output_to_pipe) check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  exec_arguments exec(setup.program, {}, std::move(setup.lang), std::move(setup.term));
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (setup.one_processor) {
    cpu_set_t allowed;
    check(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "sched_getaffinity");
    // Takes the lowest processor this process may use, not number 0, which a restricted machine
    // may withhold: allowed {2, 3} gives 2.
    int lowest = 0;
    while (!CPU_ISSET(lowest, &allowed)) ++lowest;
    CPU_SET(lowest, &processors);
  }
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    reset_child_signals();
    // After reset_child_signals(), which would undo it for the signals it covers. An ignored
    // signal stays ignored through the exec.
    for (int number : setup.ignored_signals) set_disposition(number, SIG_IGN);
    if (setup.core_files_allowed) {
      rlimit core{};
      getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
    }
    // Failed preparations end with 126, which tells them from the 127 of a failed exec.
    if (setup.one_processor && sched_setaffinity(0, sizeof processors, &processors) != 0)
      _exit(126);
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(126);
    // A new session has no controlling terminal, and only its leader can take one with TIOCSCTTY.
    // The session's number is now the child's pid, by which the looks at /proc find the run's
    // processes.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    // The terminal goes on all three descriptors first; the pipes then replace input or output
    // where asked for.
    for (int fd : {0, 1, 2}) dup2(slave, fd);
    if (setup.input_from_pipe) dup2(in_pipe[0], 0);
    if (setup.output_to_pipe) dup2(out_pipe[1], 1);
    // The user changes last, so the steps above still run with the test's own rights.
    if (setup.user && !become(*setup.user, setup.group)) _exit(126);
    exec_program(exec);
  }
  // Only the program holds the terminal now, so that it reports its end
  // once the program is gone.
  close(slave);
  further_ = std::move(setup.further_processes);
  // Kept so that look_with_further() can leave out processes older than the run.
  started_ = read_stat(pid_).started;
  if (setup.input_from_pipe) {
    close(in_pipe[0]);
    feed_ = in_pipe[1];
  }
  if (setup.output_to_pipe) {
    close(out_pipe[1]);
    piped_ = out_pipe[0];
    fcntl(piped_, F_SETFL, O_NONBLOCK);
  }
}

terminal_run::~terminal_run() {
  // Once waited for, the pid may belong to another process, so it is signalled only before that.
  // SIGKILL also ends a stopped program, so the wait returns.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, feed_, piped_})
    if (fd >= 0) close(fd);
}

int terminal_run::open_terminal() const {
  // Opened anew for each use and closed by the caller: a descriptor kept open would hold off the
  // hang-up that pump() looks for. O_NOCTTY keeps the terminal from becoming the test's own.
  int fd = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(fd >= 0, "open the terminal");
  return fd;
}

void terminal_run::type(std::string_view keys) {
  something_done();
  // A write may take part of the keys; the rest is tried again. pump() in turn calls type() for
  // the screen's answers, so the two can nest.
  while (!keys.empty()) {
    ssize_t put = write(master_, keys.data(), keys.size());
    if (put > 0)
      keys.remove_prefix(static_cast<std::size_t>(put));
    else
      pump(10);  // the program is not reading yet: let its output through
  }
}

void terminal_run::resize(int rows, int columns) {
  something_done();
  // Output already waiting was drawn for the old size and goes to the screen before it changes.
  pump(0);
  // The screen model changes before the terminal: TIOCSWINSZ sends SIGWINCH, and the redraw that
  // follows must meet the new size.
  screen_.resize(rows, columns);
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  check(ioctl(master_, TIOCSWINSZ, &size) == 0, "resize the terminal");
}

void terminal_run::feed(std::string_view bytes) {
  something_done();
  // This pipe blocks: when it is full, the write waits for the program to read, and no output is
  // pumped meanwhile.
  while (!bytes.empty()) {
    ssize_t put = write(feed_, bytes.data(), bytes.size());
    check(put > 0, "write to the input pipe");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void terminal_run::end_feed() {
  something_done();
  // Closes the last writing end, so the program reads end of file once it has taken what was fed.
  // The -1 keeps the destructor from closing it again.
  close(std::exchange(feed_, -1));
}

void terminal_run::drain_pipe() {
  if (piped_ < 0) return;
  std::array<char, 65536> chunk{};
  ssize_t got;
  while ((got = read(piped_, chunk.data(), chunk.size())) > 0)
    piped_output_.append(chunk.data(), static_cast<std::size_t>(got));
  // Zero is end of file; -1 in `piped_` then tells wait_for_exit() that the output is complete. A
  // negative result, as when the pipe is empty for now, leaves it open.
  if (got == 0) close(std::exchange(piped_, -1));
}

void terminal_run::pump(int wait_ms) {
  // poll() passes over a negative descriptor, so the second entry is idle in a run without an
  // output pipe.
  std::array<pollfd, 2> entries{pollfd{master_, POLLIN, 0}, pollfd{piped_, POLLIN, 0}};
  if (poll(entries.data(), entries.size(), wait_ms) <= 0) return;
  drain_pipe();
  std::array<char, 65536> chunk{};
  ssize_t got;
  while ((got = read(master_, chunk.data(), chunk.size())) > 0) {
    std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
    output_.append(bytes);
    // One time for each byte: if output grows from 100 to 130 bytes, the 30 new entries all get
    // the time of this read.
    output_times_.resize(output_.size(), std::chrono::steady_clock::now());
    // The length before the feed marks where the new answers begin, so that earlier ones are not
    // typed twice.
    std::size_t answered = screen_.answers().size();
    screen_.feed(bytes);
    // A real terminal types its answers into the program's input.
    type(std::string_view(screen_.answers()).substr(answered));
  }
  // With no one left holding the terminal, a read reports EIO once all
  // that was written to it has been read.
  if (got < 0 && errno == EIO) hung_up_ = true;
}

namespace {

// The last `count` bytes of `bytes`, with controls and escapes spelt out.
std::string last_bytes(const std::string& bytes, std::size_t count) {
  // With 200 bytes and a count of 160, `from` is 40 and the text opens with dots to show the cut.
  std::size_t from = bytes.size() > count ? bytes.size() - count : 0;
  std::string shown = from > 0 ? "..." : "";
  for (char c : std::string_view(bytes).substr(from)) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\x1b')
      shown += "\\e";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (byte < 0x20 || byte == 0x7F) {
      std::ostringstream hex;
      // Each half of the byte is printed as one digit, so 7 comes out as \x07. Bytes from 0x80 up
      // pass unchanged, which leaves UTF-8 text readable.
      hex << "\\x" << std::hex << (byte >> 4) << (byte & 0xF);
      shown += hex.str();
    } else
      shown += c;
  }
  return shown;
}

bool ended_or_stopped(const process_stat& p) {
  // The state letters of /proc: Z has ended but is not yet waited for, T is stopped by a signal, t
  // by a tracer.
  return p.state == 'Z' || p.state == 'T' || p.state == 't';
}

// Ended, stopped, or asleep in a wait with no time limit.
bool still(const process_stat& p) {
  return ended_or_stopped(p) || (p.state == 'S' && !sleeps_with_a_time_limit(p.pid));
}

// Ended, stopped, or asleep in any wait: neither running nor waiting for a
// disk.
bool asleep(const process_stat& p) { return ended_or_stopped(p) || p.state == 'S'; }

// How long a run with further processes must look the same and still to
// be at rest: three times the settling time of a run on one terminal.
constexpr int further_settling_time_ms = 3 * settling_time_ms;

// How often a wait asks whether the run has come to rest: the whole of
// /proc is read when it is still.
constexpr std::chrono::milliseconds rest_look_interval(200);

}  // namespace

terminal_run::session_look terminal_run::look_with_further() const {
  std::vector<pid_t> further = further_();
  // Sorted for the binary search below.
  std::sort(further.begin(), further.end());
  session_look look;
  look.still = true;
  bool program_stopped = false;
  long long members = 0;
  for (const process_stat& p : all_processes()) {
    // A process belongs to the run by its session or by being listed. The start time guards the
    // list, as a pid may name a process from before the run.
    bool of_the_run =
        p.session == pid_ ||
        (p.started >= started_ && std::binary_search(further.begin(), further.end(), p.pid));
    if (!of_the_run) continue;
    ++members;
    if (p.command == "trevallion") {
      look.holds_program = true;
      program_stopped = program_stopped || stopped(p);
      look.wake_ups += wake_ups_of(p.pid);
      look.still = look.still && still(p);
    } else {
      // Other processes need merely be asleep: a shell or a server may sleep with a time limit for
      // good, and its wake-ups are not counted either.
      look.still = look.still && asleep(p);
    }
  }
  process_stat started = read_stat(pid_);
  // With the started process gone, there is no program left to look for. The run counts as ended
  // only after the terminal has hung up, since output may still be on its way.
  if (started.pid < 0 || started.state == 'Z') {
    look.holds_program = true;
    look.rests_in = hung_up_ ? "ended" : "";
  } else {
    look.rests_in = program_stopped ? "stopped" : "waiting for input";
  }
  if (look.rests_in.empty()) look.still = false;
  // Joins both numbers in one, so that a change in either shows: 5 wake-ups among 3 processes give
  // 5003, and a fourth process makes it 5004.
  look.wake_ups = look.wake_ups * 1000 + members;
  return look;
}

terminal_run::session_look terminal_run::look_at_session() const {
  session_look look;
  look.still = true;
  bool any_stopped = false;
  std::size_t members = 0;
  for (const process_stat& p : all_processes()) {
    if (p.session != pid_) continue;
    ++members;
    // Between fork and exec the child still bears the test's name, so a run that has not yet
    // become the program is not taken for one at rest.
    if (p.command == "trevallion") look.holds_program = true;
    look.wake_ups += wake_ups_of(p.pid);
    if (p.state == 'T' || p.state == 't') any_stopped = true;
    look.still = look.still && still(p);
  }
  if (members == 0 && exited_) look.holds_program = true;  // it has been waited for
  // Nothing left, or the leader waiting to be reaped: an empty answer until the hang-up is seen,
  // which below also means not still.
  if (members == 0 || read_stat(pid_).state == 'Z')
    look.rests_in = hung_up_ ? "ended" : "";
  else
    look.rests_in = any_stopped ? "stopped" : "waiting for input";
  if (look.rests_in.empty()) look.still = false;
  look.wake_ups = look.wake_ups * 1000 + static_cast<long long>(members);
  return look;
}

std::string terminal_run::at_rest() {
  auto now = std::chrono::steady_clock::now();
  // The cheap looks first: output, and the process the run started; the
  // whole of /proc only when they are still.
  process_stat started = read_stat(pid_);
  bool started_still = exited_ || started.pid < 0 || (further_ ? asleep(started) : still(started));
  if (output_.size() != still_output_ || !started_still) {
    still_since_ = now;
    // No look gives a negative count, so the next full look must differ and starts the settling
    // time afresh.
    still_wake_ups_ = -1;
    still_output_ = output_.size();
    return "";
  }
  session_look look = further_ ? look_with_further() : look_at_session();
  // The full look has to repeat the one before it: a program that woke and slept again in between
  // has a higher count, though it seems asleep both times.
  if (!look.holds_program || !look.still || look.wake_ups != still_wake_ups_ ||
      output_.size() != still_output_) {
    still_since_ = now;
    still_wake_ups_ = look.wake_ups;
    still_output_ = output_.size();
    return "";
  }
  int settling_ms = further_ ? further_settling_time_ms : settling_time_ms;
  // Names the rest only after the whole settling time without a change; until then the answer is
  // empty, as for a busy run.
  return now - still_since_ >= std::chrono::milliseconds(settling_ms) ? look.rests_in : "";
}

std::string terminal_run::picture() const {
  return screen_.picture() + "    the last bytes written: \"" + last_bytes(output_, 160) + "\"\n";
}

::testing::AssertionResult terminal_run::wait_for(const std::function<bool(const screen&)>& done,
                                                  std::string_view awaited,
                                                  std::chrono::seconds limit) {
  // Gives up as soon as the program rests, because nothing more can then come without a new key or
  // signal.
  return wait(done, awaited, limit, true);
}

::testing::AssertionResult terminal_run::wait_out(const std::function<bool(const screen&)>& done,
                                                  std::string_view awaited,
                                                  std::chrono::seconds limit) {
  // Waits up to the limit even when the program rests, for what time alone brings.
  return wait(done, awaited, limit, false);
}

::testing::AssertionResult terminal_run::wait(const std::function<bool(const screen&)>& done,
                                              std::string_view awaited, std::chrono::seconds limit,
                                              bool ends_at_rest) {
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + limit;
  auto next_look = start;
  // What has already arrived is taken in first, so a condition that holds at once needs no wait.
  for (pump(0); !done(screen_); pump(20)) {
    auto now = std::chrono::steady_clock::now();
    if (now > deadline)
      return ::testing::AssertionFailure()
             << awaited << " did not come in " << limit.count() << " s; the screen:\n"
             << picture();
    if (!ends_at_rest || now < next_look) continue;
    next_look = now + rest_look_interval;
    std::string rest = at_rest();
    if (!rest.empty()) {
      // Output may have come between the last pump and the verdict, so the screen gets one more
      // chance before the failure.
      pump(0);
      if (done(screen_)) break;
      return ::testing::AssertionFailure()
             << awaited << " did not come: the program came to rest (" << rest << ") after "
             << std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()
             << " ms; the screen:\n"
             << picture();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult terminal_run::wait_for_output(std::size_t mark, std::string_view text) {
  // The search starts at `mark`, an offset into all output so far, so the same text written
  // earlier does not count.
  return wait_for([&](const screen&) { return output_.find(text, mark) != std::string::npos; },
                  "the output \"" + std::string(text) + "\"");
}

::testing::AssertionResult terminal_run::wait_for_row(int row, std::string_view text) {
  return wait_for([&](const screen& s) { return s.row(row) == text; },
                  "row " + std::to_string(row) + " reading \"" + std::string(text) + "\"");
}

process_status terminal_run::wait_for_exit() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto next_look = std::chrono::steady_clock::now();
  int status = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    pump(20);
    // The pid is waited for once; after that `exited_` stands for it.
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    // The exit alone is not enough: the terminal must have hung up and the output pipe, if there
    // is one, reached its end, or the last output could be missing.
    if (exited_ && hung_up_ && piped_ < 0) return process_status(status);
    if (exited_ && hung_up_) drain_pipe();
    if (exited_ || std::chrono::steady_clock::now() < next_look) continue;
    next_look = std::chrono::steady_clock::now() + rest_look_interval;
    // A rest named "ended" is no failure here, as the next round can still collect the exit.
    if (std::string rest = at_rest(); !rest.empty() && rest != "ended") {
      std::cerr << "the program came to rest (" << rest << ") without ending; the screen:\n"
                << picture();
      return process_status::still_running();
    }
  }
  // After a minute without a full end: the real status if the program did exit, else -1.
  return process_status(exited_ ? status : -1);
}

bool terminal_run::signal(int number) {
  something_done();
  if (kill(pid_, number) != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Returns once the signal is no longer pending, which does not mean its handler has finished.
  // Output is pumped meanwhile, so that a program held up in a write can go on.
  while (signal_pending(pid_))
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      pump(10);
  return true;
}

termios terminal_run::settings() const {
  int fd = open_terminal();
  termios now{};
  tcgetattr(fd, &now);
  close(fd);
  return now;
}

int terminal_run::unread_input() const {
  // A canonical terminal counts only whole lines as readable; count it all.
  int fd = open_terminal();
  termios now{};
  tcgetattr(fd, &now);
  termios counting = now;
  counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // TCSANOW leaves the typed input in place, where TCSAFLUSH would discard the very bytes to be
  // counted.
  tcsetattr(fd, TCSANOW, &counting);
  int waiting = 0;
  ioctl(fd, FIONREAD, &waiting);
  tcsetattr(fd, TCSANOW, &now);
  close(fd);
  return waiting;
}

bool same_settings(const termios& a, const termios& b) {
  // Field by field rather than by memory, so that padding cannot make equal settings differ; the
  // line discipline in `c_line` is not compared.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace trevallion::e2e
