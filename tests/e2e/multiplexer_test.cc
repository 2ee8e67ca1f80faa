// The program inside real GNU screen and real tmux, each started on a
// socket, a configuration and a history of its own: nothing typed reaches
// either one's history (the rows a burst scrolls off, and in GNU screen and
// with tmux's scroll-on-clear the rows a clear erases), in the middle of a
// burst or after it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"

namespace trevallion::e2e {
namespace {

constexpr int usual_rows = 24;
constexpr int usual_columns = 80;
// Every command of a multiplexer is ended after a guard time, so that a
// hanging one fails its test, whose end then ends the multiplexer too.
constexpr const char* timeout = "/usr/bin/timeout";
constexpr const char* guard_seconds = "30";
constexpr int history_rows = 100000;

// The history and the screen, taken at one moment.
struct snapshot {
  std::vector<std::string> history;  // oldest first
  std::vector<std::string> screen;   // top first

  std::string row(int number) const {
    return static_cast<std::size_t>(number) < screen.size() ? screen[number] : "";
  }
  // The first of `texts` that stands anywhere, history or screen, or "".
  std::string first_held(const std::vector<std::string>& texts) const {
    for (const std::vector<std::string>* rows_of : {&history, &screen})
      for (const std::string& row_text : *rows_of)
        for (const std::string& text : texts)
          if (row_text.find(text) != std::string::npos) return row_text;
    return "";
  }
};

// A snapshot for a failure message: the last rows of the history, then the
// screen, each numbered.
std::string in_words(const snapshot& s) {
  std::string shown = "; the history ends:\n";
  std::size_t from = s.history.size() > 5 ? s.history.size() - 5 : 0;
  for (std::size_t i = from; i < s.history.size(); ++i)
    shown += "  h" + std::to_string(i) + " |" + s.history[i] + "|\n";
  shown += "the screen:\n";
  for (std::size_t i = 0; i < s.screen.size(); ++i)
    shown += "  " + std::to_string(i) + " |" + s.screen[i] + "|\n";
  return shown;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Runs a multiplexer's command and gives what it wrote.
std::string command(const program_command& multiplexer) {
  piped_run run = run_piped(multiplexer, "");
  if (run.wait_status != 0) {
    std::string line;
    for (const std::string& argument : multiplexer.argv) line += argument + " ";
    throw std::runtime_error(line + "failed: " + run.output + run.errors);
  }
  return run.output;
}

class multiplexer {
 public:
  multiplexer() {
    std::string name = "/tmp/trevallion-multiplexer-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = name;
    std::filesystem::create_directory(folder_ / "sockets");
    std::filesystem::permissions(folder_ / "sockets", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  /// GNU screen, ended by the subclass's destructor, removes its socket
  /// after the command that ends it has returned: waited for, for a guard
  /// time at most, so that the folder goes too.
  virtual ~multiplexer() {
    std::error_code ignored;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::is_empty(folder_ / "sockets", ignored) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove_all(folder_, ignored);
  }
  multiplexer(const multiplexer&) = delete;
  multiplexer& operator=(const multiplexer&) = delete;

  /// Writes `keys` to the program's terminal in one piece, as a paste.
  virtual void type(const std::string& keys) = 0;
  /// How many rows the program's window has.
  virtual int rows() const { return usual_rows; }
  /// The history and the screen as the multiplexer holds them now.
  virtual snapshot look() = 0;

  /// The program started in this session, found by the mark that the
  /// session's command puts in its environment; -1 if none runs.
  pid_t program() const {
    std::string mark = session_mark();
    for (const process_stat& p : all_processes()) {
      if (p.command != "trevallion") continue;
      std::ifstream in("/proc/" + std::to_string(p.pid) + "/environ");
      std::stringstream environment;
      environment << in.rdbuf();
      if (environment.str().find(mark + '\0') != std::string::npos) return p.pid;
    }
    return -1;
  }

  /// Keys typed reach the program through the multiplexer's own process,
  /// which takes them in its own time (GNU screen after `screen -X` has
  /// returned): on a loaded machine, more than a second later.
  static constexpr std::chrono::seconds multiplexer_settling_time{5};

  /// Takes snapshots until one meets `done`, and returns it. Fails, with
  /// the last snapshot, once the program has come to rest without it (ended,
  /// or asleep in a wait with no time limit and not woken, with the
  /// multiplexer's screen unchanged, for a settling time), or after a guard
  /// time against hanging.
  snapshot wait_for(const std::function<bool(const snapshot&)>& done) {
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(30);
    auto still_since = start;
    std::string still_look;
    long long still_wake_ups = -1;
    for (;;) {
      snapshot now = look();
      if (done(now)) return now;
      auto time = std::chrono::steady_clock::now();
      if (time > deadline)
        throw std::runtime_error("the awaited screen did not come in 30 s" + in_words(now));
      pid_t pid = program();
      if (pid > 0) program_seen_ = true;
      char state = pid < 0 ? 'Z' : read_stat(pid).state;
      bool still = program_seen_ &&
                   (pid < 0 || state == 'T' || (state == 'S' && !sleeps_with_a_time_limit(pid)));
      long long wake_ups = pid < 0 ? 0 : wake_ups_of(pid);
      std::string seen = in_words(now);
      if (!still || seen != still_look || wake_ups != still_wake_ups) {
        still_since = time;
        still_look = seen;
        still_wake_ups = wake_ups;
      } else if (time - still_since >= multiplexer_settling_time) {
        throw std::runtime_error(
            std::string("the awaited screen did not come: the program came to rest (") +
            (pid < 0        ? "ended"
             : state == 'T' ? "stopped"
                            : "waiting for input") +
            ")" + seen);
      }
    }
  }

 protected:
  std::string file(const char* name) const { return (folder_ / name).string(); }

  std::string session_mark() const { return "TREVALLION_TEST_SESSION=" + folder_.string(); }

  /// `started` (the program itself where empty) with the session's mark in
  /// its environment, and in that of everything it starts.
  std::vector<std::string> marked(std::vector<std::string> started) const {
    if (started.empty()) started = {posix_program().argv[0]};
    started.insert(started.begin(), {"/usr/bin/env", session_mark()});
    return started;
  }

  std::filesystem::path folder_;
  bool program_seen_ = false;  // once started, a program not found has ended
};

// The program, with the input flags `stty` sets first (such as "-icrnl").
std::vector<std::string> the_program_after_stty(const std::string& stty) {
  return {"/bin/sh", "-c", "stty " + stty + " && exec \"$0\"", posix_program().argv[0]};
}

class tmux_session final : public multiplexer {
 public:
  static constexpr const char* path = "/usr/bin/tmux";

  /// `started` runs in a window of `columns` by `rows`, with `settings`
  /// added to the configuration.
  /// `nested`: in a tmux of its own inside the window, as byobu runs it.
  explicit tmux_session(const std::vector<std::string>& started = {}, int columns = usual_columns,
                        int rows = usual_rows, bool nested = false)
      : rows_(rows), nested_(nested) {
    std::ofstream(file("tmux.conf")) << "set-option -g history-limit " << history_rows << "\n"
                                     << (nested ? "set-option -g default-terminal xterm\n" : "");
    std::vector<std::string> arguments = {
        "-f", file("tmux.conf"),    "new-session", "-d", "-x", std::to_string(columns),
        "-y", std::to_string(rows), "--"};
    std::vector<std::string> command = nested ? inner_tmux(started) : marked(started);
    arguments.insert(arguments.end(), command.begin(), command.end());
    tmux(std::move(arguments));
  }

  int rows() const override { return rows_; }
  ~tmux_session() override {
    try {
      tmux({"kill-server"});
    } catch (const std::exception&) {
      // A server already gone has nothing left to end.
    }
    // A server that is killed leaves its socket behind.
    std::error_code ignored;
    std::filesystem::remove(file("sockets/tmux"), ignored);
    if (nested_) end_inner_tmux();
  }
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  /// Gives the window a new size, as its user would drag it.
  void resize(int columns, int rows) {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

  void type(const std::string& keys) override {
    tmux({"set-buffer", "-b", "keys", "--", keys, ";", "paste-buffer", "-d", "-b", "keys"});
  }

  // One command line: the server runs both commands before it reads the
  // pane's output again.
  snapshot look() override {
    std::vector<std::string> lines = lines_of(
        tmux({"display-message", "-p", "#{history_size}", ";", "capture-pane", "-p", "-S", "-"}));
    auto history = static_cast<std::ptrdiff_t>(std::stol(lines.at(0)));
    snapshot now;
    now.history.assign(lines.begin() + 1, lines.begin() + 1 + history);
    now.screen.assign(lines.begin() + 1 + history, lines.end());
    return now;
  }

 private:
  std::string tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {timeout, guard_seconds, path, "-S", file("sockets/tmux")});
    return command({arguments, {}});
  }

  // tmux inside the pane, as byobu runs it, with the program in its one
  // window: it draws on the pane's main screen, since its settings take the
  // alternate screen away from the terminal it sees ("xterm", as this
  // session's configuration names its panes' terminal), so that what it
  // scrolls or erases goes into this session's history.
  std::vector<std::string> inner_tmux(const std::vector<std::string>& started) {
    std::ofstream(file("inner.conf"))
        << "set-option -g history-limit " << history_rows << "\n"
        << "set-option -g terminal-overrides 'xterm*:smcup@:rmcup@'\n"
        // Its window takes the whole pane, with no status line below it.
        << "set-option -g status off\n";
    std::vector<std::string> command = {
        path, "-S", file("sockets/inner"), "-f", file("inner.conf"), "new-session", "--"};
    std::vector<std::string> program = marked(started);
    command.insert(command.end(), program.begin(), program.end());
    return command;
  }

  void end_inner_tmux() {
    run_piped({{timeout, guard_seconds, path, "-S", file("sockets/inner"), "kill-server"}, {}}, "");
    std::error_code ignored;
    std::filesystem::remove(file("sockets/inner"), ignored);
  }

  int rows_;
  bool nested_;
};

class screen_session final : public multiplexer {
 public:
  static constexpr const char* path = "/usr/bin/screen";

  explicit screen_session(const std::vector<std::string>& started = {}) {
    std::ofstream(file("screenrc"))
        << "defscrollback " << history_rows << "\nstartup_message off\n";
    std::vector<std::string> arguments = {"-c", file("screenrc"), "-d", "-m"};
    std::vector<std::string> command = marked(started);
    arguments.insert(arguments.end(), command.begin(), command.end());
    screen(std::move(arguments));
    // The command returns once the session is started, which may be before
    // it has made the socket that takes commands.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run_piped(screen_command({"-X", "hardcopy", file("started")}), "").wait_status != 0)
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("the GNU screen session takes no commands");
  }
  ~screen_session() override {
    try {
      screen({"-X", "quit"});
    } catch (const std::exception&) {
      // A session already gone has nothing left to end.
    }
  }
  screen_session(const screen_session&) = delete;
  screen_session& operator=(const screen_session&) = delete;

  void type(const std::string& keys) override { screen({"-X", "stuff", keys}); }

  // The session takes the command after `screen -X` has returned, and
  // writes the two files one after the other, each whole: once the second
  // is there, the first is complete.
  snapshot look() override {
    std::filesystem::remove(file("copy"));
    std::filesystem::remove(file("copied"));
    screen({"-X", "eval", "hardcopy -h " + file("copy"), "hardcopy " + file("copied")});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(file("copied")))
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("GNU screen wrote no copy of its screen");
    std::ifstream in(file("copy"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines = lines_of(text.str());
    if (lines.size() < static_cast<std::size_t>(usual_rows))
      throw std::runtime_error("the copy of the screen is short");
    snapshot now;
    now.history.assign(lines.begin(), lines.end() - usual_rows);
    now.screen.assign(lines.end() - usual_rows, lines.end());
    return now;
  }

 private:
  program_command screen_command(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {timeout, guard_seconds, path, "-S",
                                         "trevallion-" + folder_.filename().string()});
    return {arguments, {"SCREENDIR=" + file("sockets"), "HOME=" + folder_.string()}};
  }
  std::string screen(std::vector<std::string> arguments) {
    return command(screen_command(std::move(arguments)));
  }
};

enum class answer { refusal, first_screen };

struct multiplexer_case {
  const char* name;
  std::string keys;  // typed at the prompt of the refused screen
  answer expected;
  std::vector<std::string> secrets;
  /// Typed while the program is held still in the middle of a burst
  /// instead, the run's second, about a second long.
  bool during_a_burst = false;
  /// The terminal's input flags, set by stty before the program starts.
  std::string stty = "";
};

void PrintTo(const multiplexer_case& c, std::ostream* out) { *out << c.name; }

const std::string secret = "sw0rdfish";

// `count` lines, each `word` and its number, ended by CR as a paste has them.
std::string numbered_lines(const std::string& word, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += word + (i < 10 ? "0" : "") + std::to_string(i) + "\r";
  return lines;
}

// clang-format off
const multiplexer_case cases[] = {
    {"two_lines_pasted", "guest-n4me\r" + secret + "\r", answer::refusal, {"n4me", secret}},
    {"wrapped_three_times", secret + std::string(240, 'w') + "wrap-end\r", answer::refusal, {secret, "wrap-end"}},
    {"backspace_across_a_wrap", secret + std::string(70, 'b') + std::string(10, '\x7f') + "\r", answer::refusal, {secret}},
    {"reprinted_by_ctrl_r", secret + "\x12\r", answer::refusal, {secret}},
    {"pasted_after_cls", "cls\r" + secret + "\r", answer::first_screen, {secret}},
    {"thirty_lines_pasted", numbered_lines("SekrPaste", 30), answer::refusal, {"SekrPaste"}},
    {"reprinted_25_times", secret + std::string(25, '\x12') + "\r", answer::refusal, {secret}},
    {"typed_as_a_line_during_a_burst", "SekrWholeLine\r", answer::refusal, {"SekrWholeLine"}, true},
    {"enter_as_a_bare_cr_with_icrnl_off", secret + "\r", answer::refusal, {secret}, false, "-icrnl"},
    {"enter_as_a_bare_cr_with_igncr_on", secret + "\r", answer::refusal, {secret}, false, "igncr"},
};

// In a window of 20 columns by 6 rows.
const multiplexer_case small_window_cases[] = {
    {"line_of_139", secret + std::string(130, 's') + "\r", answer::refusal, {secret, "sssssssss"}},
};
// clang-format on

// The refused screen's layout, whatever its words: the refusal on row 2,
// the prompt on row 4, nothing else.
bool shows_refusal(const snapshot& s) {
  for (std::size_t row = 0; row < s.screen.size(); ++row)
    if (s.screen[row].empty() == (row == 2 || row == 4)) return false;
  return true;
}

// The prompt of the first screen is its last row that holds anything, two
// empty rows below the banner, however the window's width wraps the banner.
bool shows_first_prompt(const snapshot& s) {
  auto empty = [&](std::ptrdiff_t row) {
    return row < 0 || s.screen[static_cast<std::size_t>(row)].empty();
  };
  for (auto row = static_cast<std::ptrdiff_t>(s.screen.size()) - 1; row >= 0; --row)
    if (!empty(row)) return empty(row - 1) && empty(row - 2) && !empty(row - 3);
  return false;
}

// What /proc says of process `pid` on the line of `file` that starts with
// `key`, as a number; -1 where there is none.
long long proc_number(pid_t pid, std::string_view file, std::string_view key) {
  std::string line = proc_line(pid, file, key);
  return line.empty() ? -1 : std::stoll(line.substr(key.size()));
}

// Types `keys` at the terminal of process `pid` as its keyboard would, past
// the multiplexer (which may be stopped); false if the terminal takes none.
bool type_at_the_terminal_of(pid_t pid, const std::string& keys) {
  int terminal = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
  if (terminal < 0) return false;
  bool typed = true;
  for (const char& key : keys) typed = typed && ioctl(terminal, TIOCSTI, &key) == 0;
  close(terminal);
  return typed;
}

// The run's second burst, and the fewest bytes that show it: one at least
// for each byte of noise.
constexpr long long second_burst_bytes = 31322;

// Types `keys` while the program stands in the middle of the burst that
// the line "x" brings. A multiplexer continues a program that is stopped
// in its window, so it is stopped first; then the program, once it has
// written less than the whole burst; the keys are typed at the terminal
// itself, and both go on.
void type_during_a_burst(multiplexer& m, const snapshot& before, const std::string& keys) {
  pid_t program = m.program();
  ASSERT_GT(program, 0) << "the program is not found";
  auto server = static_cast<pid_t>(proc_number(program, "status", "PPid:"));
  long long written_before = proc_number(program, "io", "wchar:");
  m.type("x\r");
  m.wait_for([&](const snapshot& s) {
    return s.history.size() >= before.history.size() + m.rows() && !shows_refusal(s);
  });
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  auto wait_until_stopped = [](pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stopped(read_stat(pid)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return stopped(read_stat(pid));
  };
  bool held =
      wait_until_stopped(server) && kill(program, SIGSTOP) == 0 && wait_until_stopped(program);
  long long written = proc_number(program, "io", "wchar:") - written_before;
  bool typed = held && written < second_burst_bytes && type_at_the_terminal_of(program, keys);
  kill(program, SIGCONT);
  kill(server, SIGCONT);
  ASSERT_TRUE(held) << "the program was not held still";
  ASSERT_LT(written, second_burst_bytes) << "the burst was over before the keys were typed";
  ASSERT_TRUE(typed) << "the terminal took no keys";
}

void expect_nothing_typed_is_kept(multiplexer& m, const multiplexer_case& c) {
  m.wait_for(shows_first_prompt);
  // The first burst is too short to scroll the screen; the next one scrolls
  // it several hundred rows.
  m.type("a\r");
  snapshot before = m.wait_for(shows_refusal);

  if (c.during_a_burst) {
    ASSERT_NO_FATAL_FAILURE(type_during_a_burst(m, before, c.keys));
  } else {
    m.type(c.keys);
  }
  if (c.expected == answer::refusal) {
    // A full screen more has left it, and the refusal is not there yet:
    // every row that stood there when the burst began is in the history.
    // (A burst held up for the keys may have its rest cut short.)
    snapshot mid_burst = m.wait_for([&](const snapshot& s) {
      return s.history.size() >= before.history.size() + m.rows() &&
             (!shows_refusal(s) || c.during_a_burst);
    });
    EXPECT_EQ(mid_burst.first_held(c.secrets), "") << "in the middle of the burst";
    m.wait_for(shows_refusal);
  } else {
    m.wait_for([](const snapshot& s) { return s.row(1) == texts().first_screen[1]; });
  }
  EXPECT_EQ(m.look().first_held(c.secrets), "") << "after the answer";
}

std::vector<std::string> started_for(const multiplexer_case& c) {
  return c.stty.empty() ? std::vector<std::string>{} : the_program_after_stty(c.stty);
}

class in_tmux : public ::testing::TestWithParam<multiplexer_case> {};
class in_a_small_tmux_window : public ::testing::TestWithParam<multiplexer_case> {};
class in_tmux_in_tmux : public ::testing::TestWithParam<multiplexer_case> {};
class in_gnu_screen : public ::testing::TestWithParam<multiplexer_case> {};

TEST_P(in_tmux, nothing_typed_reaches_the_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session(started_for(GetParam()));
  expect_nothing_typed_is_kept(session, GetParam());
}

TEST_P(in_a_small_tmux_window, nothing_typed_reaches_the_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session(started_for(GetParam()), 20, 6);
  expect_nothing_typed_is_kept(session, GetParam());
}

// The outer session's history, where byobu's tmux scrolls what it erases.
TEST_P(in_tmux_in_tmux, nothing_typed_reaches_the_outer_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session(started_for(GetParam()), usual_columns, usual_rows, true);
  expect_nothing_typed_is_kept(session, GetParam());
}

TEST_P(in_gnu_screen, nothing_typed_reaches_the_history) {
  if (access(screen_session::path, X_OK) != 0)
    GTEST_SKIP() << "skipped: GNU screen is not installed";
  screen_session session(started_for(GetParam()));
  expect_nothing_typed_is_kept(session, GetParam());
}

auto case_name = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(typed, in_tmux, ::testing::ValuesIn(cases), case_name);
INSTANTIATE_TEST_SUITE_P(typed, in_a_small_tmux_window, ::testing::ValuesIn(small_window_cases),
                         case_name);
INSTANTIATE_TEST_SUITE_P(typed, in_tmux_in_tmux, ::testing::ValuesIn(cases), case_name);
INSTANTIATE_TEST_SUITE_P(typed, in_gnu_screen, ::testing::ValuesIn(cases), case_name);

// A line cut short by Ctrl-Z, under a shell that then prints a screen and
// more, and brings the program back (`fg`) or ends it.
struct stop_case {
  const char* name;
  std::vector<std::string> shell;  // interactive, with "$ " for its prompt
  std::string end;                 // the command that ends the stopped job; "" for `fg`
};

void PrintTo(const stop_case& c, std::ostream* out) { *out << c.name; }

// bash without line editing leaves the terminal's settings alone at its
// prompt, as dash does.
const std::vector<std::string> dash = {"/usr/bin/env", "PS1=$ ", "/bin/dash", "-i"};
const std::vector<std::string> bash = {"/usr/bin/env", "PS1=$ ",      "/bin/bash", "--norc",
                                       "--noprofile",  "--noediting", "-i"};

// clang-format off
const stop_case stop_cases[] = {
    {"dash_fg", dash, ""},
    {"bash_fg", bash, ""},
    {"dash_kill", dash, "kill %1; kill -CONT %1"},
    {"bash_kill", bash, "kill %1"},
};
// clang-format on

// The number of the last row, history and screen counted on in turn, that
// is `text`; -1 where none is.
std::ptrdiff_t last_row(const snapshot& s, const std::string& text) {
  auto held = static_cast<std::ptrdiff_t>(s.history.size());
  for (auto row = static_cast<std::ptrdiff_t>(s.screen.size()) - 1; row >= 0; --row)
    if (s.screen[row] == text) return held + row;
  for (std::ptrdiff_t row = held - 1; row >= 0; --row)
    if (s.history[row] == text) return row;
  return -1;
}

// Whether the shell has answered `command`, typed at its prompt (a row
// "$ command"), with a row holding `answer` and then its prompt again.
bool answered(const snapshot& s, const std::string& command, const std::string& answer) {
  std::ptrdiff_t asked = last_row(s, "$ " + command);
  if (asked < 0) return false;
  std::vector<std::string> rows_of = s.history;
  rows_of.insert(rows_of.end(), s.screen.begin(), s.screen.end());
  for (auto row = static_cast<std::size_t>(asked) + 1; row < rows_of.size(); ++row)
    if (rows_of[row].find(answer) != std::string::npos)
      return last_row(s, "$") > static_cast<std::ptrdiff_t>(row);
  return false;
}

// Has the shell list its jobs, and waits for its prompt after the list:
// whether the list holds a stopped job, in the shell's own view, which its
// `fg` and `kill` act on.
bool lists_a_stopped_job(multiplexer& m) {
  m.type("jobs\r");
  snapshot listed = m.wait_for([](const snapshot& s) {
    std::ptrdiff_t asked = last_row(s, "$ jobs");
    return asked >= 0 && last_row(s, "$") > asked;
  });
  return answered(listed, "jobs", "Stopped");
}

void expect_nothing_cut_short_is_kept(multiplexer& m, const stop_case& c) {
  m.wait_for([](const snapshot& s) { return last_row(s, "$") >= 0; });
  m.type(posix_program().argv[0] + "\r");
  m.wait_for([](const snapshot& s) { return s.row(5) == texts().prompt_row; });
  m.type(secret);
  // A Ctrl-Z drops the terminal's output not yet read along with its
  // input: the echo stands on the screen first.
  m.wait_for([](const snapshot& s) { return s.row(5) == texts().prompt + secret; });
  m.type("\x1a");
  m.wait_for(
      [](const snapshot& s) { return s.first_held({"Stopped"}) != "" && last_row(s, "$") > 5; });
  m.type("seq 100\r");
  snapshot scrolled = m.wait_for([](const snapshot& s) { return answered(s, "seq 100", "100"); });
  EXPECT_EQ(scrolled.first_held({secret}), "") << "with the shell's lines";
  // Asked again until a guard time against hanging has passed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!lists_a_stopped_job(m))
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "the shell does not see the job stopped";
  if (c.end.empty()) {
    m.type("fg\r");
    m.wait_for([](const snapshot& s) {
      return s.row(1) == texts().first_screen[1] && s.row(5) == texts().prompt_row;
    });
    m.type("next-line\r");
    m.wait_for(shows_refusal);
    EXPECT_EQ(m.look().first_held({secret, "next-line"}), "") << "after the answer";
  } else {
    m.type(c.end + "\r");
    // The shell's prompt after the command: its signals are sent. (bash may
    // leave the ended job unwaited for, and listed as stopped, for a while.)
    m.wait_for([&](const snapshot& s) { return last_row(s, "$") > last_row(s, "$ " + c.end); });
    EXPECT_EQ(m.look().first_held({secret}), "") << "after the end";
  }
}

// A line cut short by a key that ends the program (Ctrl-C, Ctrl-\\), under
// a shell that then prints a screen and more.
struct interrupt_case {
  const char* name;
  std::string key;
};

void PrintTo(const interrupt_case& c, std::ostream* out) { *out << c.name; }

const interrupt_case interrupt_cases[] = {{"ctrl_c", "\x03"}, {"ctrl_backslash", "\x1c"}};

void expect_nothing_interrupted_is_kept(multiplexer& m, const interrupt_case& c) {
  m.wait_for([](const snapshot& s) { return last_row(s, "$") >= 0; });
  m.type(posix_program().argv[0] + "\r");
  m.wait_for([](const snapshot& s) { return s.row(5) == texts().prompt_row; });
  m.type(secret);
  m.wait_for([](const snapshot& s) { return s.row(5) == texts().prompt + secret; });
  pid_t program = m.program();
  ASSERT_GT(program, 0) << "the program is not found";
  m.type(c.key);
  m.wait_for([&](const snapshot& s) {
    process_stat now = read_stat(program);
    return (now.pid == -1 || now.state == 'Z') && last_row(s, "$") > 5;
  });
  m.type("seq 100\r");
  snapshot scrolled = m.wait_for([](const snapshot& s) { return answered(s, "seq 100", "100"); });
  EXPECT_EQ(scrolled.first_held({secret}), "") << "with the shell's lines";
}

class interrupted_in_tmux : public ::testing::TestWithParam<interrupt_case> {};
class interrupted_in_gnu_screen : public ::testing::TestWithParam<interrupt_case> {};

TEST_P(interrupted_in_tmux, nothing_typed_reaches_the_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session(dash);
  expect_nothing_interrupted_is_kept(session, GetParam());
}

TEST_P(interrupted_in_gnu_screen, nothing_typed_reaches_the_history) {
  if (access(screen_session::path, X_OK) != 0)
    GTEST_SKIP() << "skipped: GNU screen is not installed";
  screen_session session(dash);
  expect_nothing_interrupted_is_kept(session, GetParam());
}

INSTANTIATE_TEST_SUITE_P(mid_line, interrupted_in_tmux, ::testing::ValuesIn(interrupt_cases),
                         case_name);
INSTANTIATE_TEST_SUITE_P(mid_line, interrupted_in_gnu_screen, ::testing::ValuesIn(interrupt_cases),
                         case_name);

// tmux wraps each row again for a window's new width: a narrower window
// moves the start of the prompt's row onto rows above the cursor's, where
// the row drawn again for the new width does not reach.
TEST(resized_in_tmux, shows_nothing_typed_beyond_the_prompt_row) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session;
  session.wait_for(shows_first_prompt);
  std::string line = secret + std::string(40, 'r') + "end-of-line";
  session.type(line);
  session.wait_for([&](const snapshot& s) { return s.row(5) == texts().prompt + line; });
  constexpr int narrow = 20;
  session.resize(narrow, usual_rows);
  // The room after texts().prompt, less the column the cursor stands in.
  std::string row_end = texts().prompt + line.substr(line.size() - prompt_room(narrow));
  snapshot narrowed = session.wait_for([&](const snapshot& s) {
    return s.first_held({row_end}) != "" && s.screen.size() > 0 && s.screen[0].size() <= narrow;
  });
  EXPECT_EQ(narrowed.first_held({secret, "rrrrrrrr"}), "") << "in the narrower window";
  session.type("\r");
  session.wait_for(shows_refusal);
  EXPECT_EQ(session.look().first_held({secret, "rrrrrrrr", "end-of-line"}), "")
      << "after the answer";
}

class stopped_in_tmux : public ::testing::TestWithParam<stop_case> {};
class stopped_in_gnu_screen : public ::testing::TestWithParam<stop_case> {};

TEST_P(stopped_in_tmux, nothing_cut_short_reaches_the_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session(GetParam().shell);
  expect_nothing_cut_short_is_kept(session, GetParam());
}

TEST_P(stopped_in_gnu_screen, nothing_cut_short_reaches_the_history) {
  if (access(screen_session::path, X_OK) != 0)
    GTEST_SKIP() << "skipped: GNU screen is not installed";
  screen_session session(GetParam().shell);
  expect_nothing_cut_short_is_kept(session, GetParam());
}

INSTANTIATE_TEST_SUITE_P(cut_short, stopped_in_tmux, ::testing::ValuesIn(stop_cases), case_name);
INSTANTIATE_TEST_SUITE_P(cut_short, stopped_in_gnu_screen, ::testing::ValuesIn(stop_cases),
                         case_name);

}  // namespace
}  // namespace trevallion::e2e
