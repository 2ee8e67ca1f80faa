// The program inside real GNU screen and real tmux, each started on a
// socket, a configuration and a history of its own: nothing typed reaches
// either one's history (the rows a burst scrolls off, and in GNU screen and
// with tmux's scroll-on-clear the rows a clear erases), in the middle of a
// burst or after it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

namespace trevallion::e2e {
namespace {

constexpr int rows = 24;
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
  /// The history and the screen as the multiplexer holds them now.
  virtual snapshot look() = 0;

  /// Takes snapshots until one meets `done`, and returns it; fails after a
  /// guard time against hanging.
  snapshot wait_for(const std::function<bool(const snapshot&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      snapshot now = look();
      if (done(now)) return now;
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("the awaited screen did not come");
    }
  }

 protected:
  std::string file(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// What a session runs: the program itself, or a shell to start it.
std::vector<std::string> the_program() { return {"/usr/bin/env", posix_program().argv[0]}; }

class tmux_session final : public multiplexer {
 public:
  static constexpr const char* path = "/usr/bin/tmux";

  explicit tmux_session(const std::vector<std::string>& started = the_program()) {
    std::ofstream(file("tmux.conf")) << "set-option -g history-limit " << history_rows << "\n";
    std::vector<std::string> arguments = {
        "-f", file("tmux.conf"), "new-session", "-d", "-x", "80", "-y", std::to_string(rows), "--"};
    arguments.insert(arguments.end(), started.begin(), started.end());
    tmux(std::move(arguments));
  }
  ~tmux_session() override {
    try {
      tmux({"kill-server"});
    } catch (const std::exception&) {
      // A server already gone has nothing left to end.
    }
    // A server that is killed leaves its socket behind.
    std::error_code ignored;
    std::filesystem::remove(file("sockets/tmux"), ignored);
  }
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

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
};

class screen_session final : public multiplexer {
 public:
  static constexpr const char* path = "/usr/bin/screen";

  explicit screen_session(const std::vector<std::string>& started = the_program()) {
    std::ofstream(file("screenrc"))
        << "defscrollback " << history_rows << "\nstartup_message off\n";
    std::vector<std::string> arguments = {"-c", file("screenrc"), "-d", "-m"};
    arguments.insert(arguments.end(), started.begin(), started.end());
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
    if (lines.size() < static_cast<std::size_t>(rows))
      throw std::runtime_error("the copy of the screen is short");
    snapshot now;
    now.history.assign(lines.begin(), lines.end() - rows);
    now.screen.assign(lines.end() - rows, lines.end());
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
};

void PrintTo(const multiplexer_case& c, std::ostream* out) { *out << c.name; }

const std::string secret = "sw0rdfish";

// clang-format off
const multiplexer_case cases[] = {
    {"two_lines_pasted", "guest-n4me\r" + secret + "\r", answer::refusal, {"n4me", secret}},
    {"wrapped_three_times", secret + std::string(240, 'w') + "wrap-end\r", answer::refusal, {secret, "wrap-end"}},
    {"backspace_across_a_wrap", secret + std::string(70, 'b') + std::string(10, '\x7f') + "\r", answer::refusal, {secret}},
    {"reprinted_by_ctrl_r", secret + "\x12\r", answer::refusal, {secret}},
    {"pasted_after_cls", "cls\r" + secret + "\r", answer::first_screen, {secret}},
};
// clang-format on

bool shows_refusal(const snapshot& s) {
  return s.row(2) == "Login incorrect." && s.row(4) == "Login:";
}

void expect_nothing_typed_is_kept(multiplexer& m, const multiplexer_case& c) {
  m.wait_for([](const snapshot& s) { return s.row(5) == "Login:"; });
  // The first burst is too short to scroll the screen; the next one scrolls
  // it several hundred rows.
  m.type("a\r");
  snapshot before = m.wait_for(shows_refusal);

  m.type(c.keys);
  if (c.expected == answer::refusal) {
    // A full screen more has left it, and the refusal is not there yet:
    // every row that stood there when the burst began is in the history.
    snapshot mid_burst = m.wait_for([&](const snapshot& s) {
      return s.history.size() >= before.history.size() + rows && !shows_refusal(s);
    });
    EXPECT_EQ(mid_burst.first_held(c.secrets), "") << "in the middle of the burst";
    m.wait_for(shows_refusal);
  } else {
    m.wait_for([](const snapshot& s) { return s.row(1) == " Red Hat Linux 7.2"; });
  }
  EXPECT_EQ(m.look().first_held(c.secrets), "") << "after the answer";
}

class in_tmux : public ::testing::TestWithParam<multiplexer_case> {};
class in_gnu_screen : public ::testing::TestWithParam<multiplexer_case> {};

TEST_P(in_tmux, nothing_typed_reaches_the_history) {
  if (access(tmux_session::path, X_OK) != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  tmux_session session;
  expect_nothing_typed_is_kept(session, GetParam());
}

TEST_P(in_gnu_screen, nothing_typed_reaches_the_history) {
  if (access(screen_session::path, X_OK) != 0)
    GTEST_SKIP() << "skipped: GNU screen is not installed";
  screen_session session;
  expect_nothing_typed_is_kept(session, GetParam());
}

auto case_name = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(typed, in_tmux, ::testing::ValuesIn(cases), case_name);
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
  m.wait_for([](const snapshot& s) { return s.row(5) == "Login:"; });
  m.type(secret);
  // A Ctrl-Z drops the terminal's output not yet read along with its
  // input: the echo stands on the screen first.
  m.wait_for([](const snapshot& s) { return s.row(5) == "Login: " + secret; });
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
    m.wait_for(
        [](const snapshot& s) { return s.row(1) == " Red Hat Linux 7.2" && s.row(5) == "Login:"; });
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
