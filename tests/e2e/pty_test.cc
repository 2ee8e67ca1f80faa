// The built program on a pseudo-terminal, its output drawn by a terminal
// emulator: the screens a user sees, the terminal left as it was found.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cp437.h"
#include "login_screens.h"
#include "plain_noise.h"
#include "proc_files.h"
#include "promised_pace.h"
#include "sent_bytes.h"

namespace trevallion::e2e {
namespace {

const std::string clear = "\x1b[H\x1b[2J\x1b[3J";

// Where a person types at the screen, it is emptied in place before a burst
// and before a clear: the cursor's row, where the line was typed (ESC [ 2 K),
// then erase in display from the top to the cursor (ESC [ 1 J). The burst
// then starts in the top left corner (ESC [ H).
const std::string empty_in_place = "\x1b[2K\x1b[1J";
const std::string cursor_home = "\x1b[H";

struct span_of_output {
  std::size_t begin = std::string::npos;
  std::size_t end = std::string::npos;
};

// Where, in what the program wrote, the noise after `marker` stands: from
// just after it, and after the screen was emptied in place where `typed` at
// the screen, to the next clear and what empties the screen before it. Not
// found without them.
span_of_output noise_after(const std::string& written, std::string_view marker, bool typed = true) {
  std::size_t at = written.find(marker);
  if (at == std::string::npos) return {};
  std::size_t begin = at + marker.size();
  std::string emptied = typed ? empty_in_place + cursor_home : "";
  if (written.compare(begin, emptied.size(), emptied) != 0) return {};
  begin += emptied.size();
  return {begin, written.find((typed ? empty_in_place : "") + clear, begin)};
}

std::string text_of(const std::string& written, span_of_output span) {
  if (span.begin == std::string::npos || span.end == std::string::npos) return "<not found>";
  return written.substr(span.begin, span.end - span.begin);
}

// In the words the manual page promises (tests/promised_texts.h): the other
// tests wait for the screens' layouts, whatever their words.
TEST(program_on_a_terminal, draws_the_three_screens) {
  terminal_run run;
  wait_for_first_screen(run);
  expect_the_promised_first_screen(run);

  refuse(run, "root");
  expect_the_promised_refused_screen(run);
  run.type("cls\r");
  wait_for_first_screen(run);
  expect_the_promised_first_screen(run);

  reach_the_pause(run);
  expect_farewell_below_the_banner(run);

  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(at(run.shown(), 13, 0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

// Before a burst the program empties the screen in place, the cursor's row
// first, as a whole (ESC [ 2 K), then every row above it (ESC [ 1 J), then
// takes the cursor home: a multiplexer that scrolls the rows above into its
// history then finds nothing typed in them.
TEST(program_on_a_terminal, erases_the_typed_row_first_before_a_burst) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("sw0rdfish");
  ASSERT_TRUE(run.wait_for_row(5, prompt_with("sw0rdfish")));
  std::size_t mark = run.mark();
  run.type("\r");
  ASSERT_TRUE(run.wait_for_output(mark, cursor_home));
  std::string after_enter = run.output().substr(mark, empty_in_place.size() + cursor_home.size());
  ASSERT_TRUE(after_enter.starts_with("\x1b[2K"))
      << "the typed row is not erased as a whole (ESC [ 2 K) first; written after Enter: "
      << ::testing::PrintToString(after_enter);
  EXPECT_EQ(after_enter, empty_in_place + cursor_home)
      << "after the typed row, the rows above it (ESC [ 1 J), then the cursor home (ESC [ H)";
}

// Bytes of the noise, written raw, would form escape sequences: some change
// the terminal for good, some swallow the text that follows, some make the
// terminal answer into the next login line.
void expect_noise_leaves_the_terminal_alone(const std::string& lang, int bursts) {
  terminal_run run(lang);
  wait_for_first_screen(run);
  for (int i = 0; i < bursts; ++i) refuse(run, "guest" + std::to_string(i));

  EXPECT_EQ(run.shown().answers(), "") << "the terminal answered a query";
  EXPECT_EQ(run.shown().property_changes(), 0) << "a terminal mode changed";
  EXPECT_TRUE(run.shown().pen_is_plain());
  // The screen keyword and the exit keyword are read as typed: nothing was
  // typed into the line on the program's behalf.
  run.type("cls\r");
  wait_for_first_screen(run);
  reach_the_pause(run);
  run.type("\r");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

TEST(program_on_a_terminal, noise_shows_as_pictures_and_changes_nothing) {
  expect_noise_leaves_the_terminal_alone("C.UTF-8", 11);
}

TEST(program_on_a_terminal, noise_without_utf8_shows_as_ascii_and_changes_nothing) {
  expect_noise_leaves_the_terminal_alone("C", 5);
}

// Between the clears the program writes nothing a terminal could take as a
// command: no escape, no C1 control, no control beyond BEL BS TAB LF CR.
TEST(program_on_a_terminal, noise_bytes_hold_no_terminal_commands) {
  for (std::string lang : {"C.UTF-8", "POSIX"}) {
    terminal_run run(lang);
    wait_for_first_screen(run);
    refuse(run, "x");
    refuse(run, "y");
    std::string written = run.output();
    for (const std::string& sequence : {clear, empty_in_place, cursor_home})
      for (std::size_t at; (at = written.find(sequence)) != std::string::npos;)
        written.erase(at, sequence.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      auto byte = static_cast<unsigned char>(written[i]);
      bool control = byte < 0x20 && byte != '\a' && byte != '\b' && byte != '\t' && byte != '\n' &&
                     byte != '\r';
      ASSERT_FALSE(control || byte == 0x7F) << lang << ": byte " << int(byte) << " at " << i;
      // In UTF-8 the C1 controls are C2 80 to C2 9F.
      if (byte == 0xC2 && i + 1 < written.size()) {
        ASSERT_FALSE(static_cast<unsigned char>(written[i + 1]) < 0xA0) << lang << " at " << i;
      }
      if (lang == "POSIX") {
        ASSERT_LT(byte, 0x80) << "at " << i;
      }
    }
    EXPECT_GT(written.size(), 31322u) << lang << ": the second burst went by";
  }
}

TEST(program_on_a_terminal, noise_shows_the_pictures_of_its_bytes_in_a_utf8_locale) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "x");
  refuse(run, "y");
  plain_noise stream;
  std::string first = stream.next_burst();
  std::string second = stream.next_burst();
  EXPECT_EQ(text_of(run.output(), noise_after(run.output(), prompt_with("x"))),
            as_sent_on(cp437_as_utf8(first_bell_only(first))));
  EXPECT_EQ(text_of(run.output(), noise_after(run.output(), prompt_with("y"))),
            as_sent_on(cp437_as_utf8(first_bell_only(second))));
}

// One printable stand-in for each picture; what is printable or acts as
// itself stays.
TEST(program_on_a_terminal, noise_shows_one_ascii_stand_in_a_byte_elsewhere) {
  terminal_run run("C");
  wait_for_first_screen(run);
  refuse(run, "x");
  refuse(run, "y");
  plain_noise stream;
  stream.next_burst();
  std::string expected = as_sent_on(first_bell_only(stream.next_burst()));
  std::string shown = text_of(run.output(), noise_after(run.output(), prompt_with("y")));
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto byte = static_cast<unsigned char>(expected[i]);
    bool stays = (byte >= 0x20 && byte < 0x7F) || byte == '\a' || byte == '\b' || byte == '\t' ||
                 byte == '\r' || byte == '\n';
    if (stays)
      ASSERT_EQ(shown[i], expected[i]) << "at " << i;
    else
      ASSERT_TRUE(shown[i] >= 0x20 && shown[i] < 0x7F) << "byte " << int(byte) << " at " << i;
  }
}

// A burst takes its due time to show at the promised pace, in slices. The
// last slice goes out no sooner than that less one slice after the line was
// typed, and however late the first slice is read here, the burst's bytes
// cannot reach the terminal all at once.
TEST(program_on_a_terminal, burst_rushes_by_at_its_pace) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "x");
  auto typed = std::chrono::steady_clock::now();
  refuse(run, "y");
  auto refused = std::chrono::steady_clock::now();
  constexpr double bytes = 31322, slice = promised::slice_bytes;

  span_of_output noise = noise_after(run.output(), prompt_with("y"));
  ASSERT_NE(noise.end, std::string::npos);
  ASSERT_GT(noise.end, noise.begin);
  std::chrono::duration<double> spread =
      run.output_times()[noise.end - 1] - run.output_times()[noise.begin];
  std::chrono::duration<double> whole = refused - typed;
  EXPECT_GE(whole.count(), promised::seconds_to_show(bytes - slice)) << "s";
  EXPECT_GE(spread.count(), 0.5 * promised::seconds_to_show(bytes))
      << "s: the slices arrived together";
}

struct ignored_case {
  const char* name;
  int number;
};

void PrintTo(const ignored_case& c, std::ostream* out) { *out << c.name; }

class ignored_signal_in_the_pause : public ::testing::TestWithParam<ignored_case> {};

// Under nohup, or `trap '' INT`, the signal stays ignored: the pause goes on.
TEST_P(ignored_signal_in_the_pause, is_left_ignored) {
  terminal_setup setup;
  setup.ignored_signals = {GetParam().number};
  terminal_run run(setup);
  wait_for_first_screen(run);
  reach_the_pause(run);
  ASSERT_TRUE(run.signal(GetParam().number));
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

INSTANTIATE_TEST_SUITE_P(signals, ignored_signal_in_the_pause,
                         ::testing::Values(ignored_case{"sighup", SIGHUP},
                                           ignored_case{"sigint", SIGINT},
                                           ignored_case{"sigterm", SIGTERM},
                                           ignored_case{"sigquit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard input and output each looked at for what it is.
TEST(program_on_a_terminal, with_input_from_a_pipe_still_shows_pictures) {
  terminal_setup setup;
  setup.input_from_pipe = true;
  terminal_run run(setup);
  wait_for_first_screen(run);
  run.feed("x\n");
  ASSERT_TRUE(run.wait_for([](const screen& s) { return s.row(2) == texts().refusal; }));
  plain_noise stream;
  EXPECT_EQ(text_of(run.output(), noise_after(run.output(), texts().prompt, false)),
            as_sent_on(cp437_as_utf8(first_bell_only(stream.next_burst()))))
      << "nothing was echoed to erase";
  run.feed("kwint\n");
  ASSERT_TRUE(run.wait_for_row(10, texts().pause_row));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()))
      << "the key comes from the pipe: the terminal is left alone";
  run.feed("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

TEST(program_on_a_terminal, with_output_into_a_pipe_writes_the_raw_bytes) {
  terminal_setup setup;
  setup.output_to_pipe = true;
  terminal_run run(setup);
  const std::string& first_screen_bytes = texts().first_screen_bytes;
  const std::string& refused_bytes = texts().refused_bytes;
  plain_noise stream;
  std::string expected = first_screen_bytes + stream.next_burst() + refused_bytes;
  run.type("x\r");
  ASSERT_TRUE(run.wait_for([&](const screen&) { return run.piped_output() == expected; }))
      << run.piped_output().size() << " bytes";
  run.type("kwint\r");
  ASSERT_TRUE(run.wait_for(
      [&](const screen&) { return run.piped_output().ends_with(texts().pause_prompt); }));
  ASSERT_TRUE(run.wait_for([&](const screen&) { return (run.settings().c_lflag & ICANON) == 0; }))
      << "the key comes from the terminal, one key at a time";
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

// The program makes itself not dumpable, so only a process that may trace
// any other (CAP_SYS_PTRACE, which root has) can read its memory.
bool may_read_the_programs_memory() {
  constexpr int cap_sys_ptrace = 19;
  std::string effective = proc_line(getpid(), "status", "CapEff:");
  if (effective.empty()) return false;
  return (std::stoull(effective.substr(7), nullptr, 16) >> cap_sys_ptrace) & 1;
}

constexpr const char* unreadable_memory =
    "skipped: the program is not dumpable, and only a process with CAP_SYS_PTRACE (root) may "
    "read its memory";

// The line of /proc/PID/maps of the first region of process `pid`'s
// memory that holds `text`, or "" if none does. Regions larger than a
// gigabyte are a sanitizer's reserve, not the program's data.
std::string region_holding(pid_t pid, std::string_view text) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (memory < 0) throw std::runtime_error("cannot read the program's memory");
  std::string found;
  for (std::string line; found.empty() && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions[0] != 'r') continue;
    std::size_t dash = range.find('-');
    unsigned long begin = std::stoul(range.substr(0, dash), nullptr, 16);
    unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
    if (end - begin > (1ul << 30)) continue;
    std::string bytes(end - begin, '\0');
    ssize_t got = pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(begin));
    if (got > 0 && std::string_view(bytes).substr(0, static_cast<std::size_t>(got)).find(text) !=
                       std::string_view::npos)
      found = line;
  }
  close(memory);
  return found;
}

bool writable(const std::string& region) {
  std::istringstream fields(region);
  std::string range, permissions;
  fields >> range >> permissions;
  return permissions.size() > 1 && permissions[1] == 'w';
}

// What a typed line would be found beside, in the program's writable
// memory: a mark in its environment, which the kernel puts on its stack.
// A search that missed it could miss a typed line too.
const std::string memory_mark = "TREVALLION_TEST_MARK=stands-on-the-stack";

terminal_run run_with_a_memory_mark() {
  terminal_setup setup;
  setup.program.environment.push_back(memory_mark);
  return terminal_run(setup);
}

TEST(program_on_a_terminal, forgets_a_typed_line_once_the_next_is_read) {
  if (!may_read_the_programs_memory()) GTEST_SKIP() << unreadable_memory;
  terminal_run run = run_with_a_memory_mark();
  wait_for_first_screen(run);
  refuse(run, "hunter2-sw0rdfish");
  run.type("cls\r");
  wait_for_first_screen(run);
  ASSERT_TRUE(writable(region_holding(run.pid(), memory_mark))) << "the stack was not searched";
  EXPECT_EQ(region_holding(run.pid(), "sw0rdfish"), "");
}

// A line erased at the prompt (Ctrl-U) is gone from memory while the
// prompt waits on: the line the program edits, and its echo on the way out,
// here a row drawn again with the line's end, as a line longer than the row
// is drawn.
TEST(program_on_a_terminal, forgets_a_line_erased_at_the_prompt) {
  if (!may_read_the_programs_memory()) GTEST_SKIP() << unreadable_memory;
  terminal_run run = run_with_a_memory_mark();
  wait_for_first_screen(run);
  std::string line = std::string(80, 'x') + "hunter2-sw0rdfish";
  run.type(line);
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return s.row(5) == texts().prompt + line.substr(line.size() - prompt_room(80)) && at(s, 5, 79);
  }));
  run.type("\x15");  // Ctrl-U
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(5) == texts().prompt_row && at(s, 5, texts().prompt_column);
  }));
  ASSERT_TRUE(writable(region_holding(run.pid(), memory_mark))) << "the stack was not searched";
  EXPECT_EQ(region_holding(run.pid(), "sw0rdfish"), "");
}

// Stops the program in the middle of the burst that `line` brings (typed at
// a prompt that shows), once some of it has arrived, so that what the test
// does next is done while that burst stands half drawn.
void stop_in_the_burst_of(terminal_run& run, std::string_view line) {
  std::size_t typed = run.mark();
  std::size_t refused = refusals(run);
  run.type(std::string(line) + "\r");
  ASSERT_TRUE(run.wait_for([&](const screen&) { return run.output().size() > typed + 8192; }));
  ASSERT_TRUE(run.signal(SIGSTOP));
  ASSERT_TRUE(run.wait_for([&](const screen&) { return stopped(read_stat(run.pid())); }));
  run.wait_for([](const screen&) { return true; });
  ASSERT_EQ(refusals(run), refused) << "the burst was over before the program stopped";
}

// A line is wiped once it has been compared: none of it is in memory while
// the burst that answers it rushes by, nor at the prompt after it. The
// burst's own bytes, drawn before it is shown, are on the program's heap
// meanwhile.
TEST(program_on_a_terminal, keeps_no_typed_line_in_memory_while_answering_it) {
  if (!may_read_the_programs_memory()) GTEST_SKIP() << unreadable_memory;
  terminal_run run = run_with_a_memory_mark();
  wait_for_first_screen(run);
  refuse(run, "x");  // the next burst is 31,322 bytes, about a second long
  ASSERT_NO_FATAL_FAILURE(stop_in_the_burst_of(run, "hunter2-sw0rdfish"));
  plain_noise stream;
  stream.next_burst();
  std::string burst_bytes = stream.next_burst().substr(20000, 64);
  ASSERT_TRUE(writable(region_holding(run.pid(), memory_mark))) << "the stack was not searched";
  ASSERT_TRUE(writable(region_holding(run.pid(), burst_bytes))) << "the heap was not searched";
  EXPECT_EQ(region_holding(run.pid(), "sw0rdfish"), "") << "in the middle of the burst";

  ASSERT_TRUE(run.signal(SIGCONT));
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) { return refusals(run) == 2 && at(s, 4, texts().prompt_column); }));
  ASSERT_TRUE(writable(region_holding(run.pid(), memory_mark))) << "the stack was not searched";
  EXPECT_EQ(region_holding(run.pid(), "sw0rdfish"), "") << "at the prompt after the refusal";
}

// The start of the first region of process `pid`'s memory that may be read.
unsigned long first_readable_address(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions[0] == 'r') return std::stoul(range.substr(0, range.find('-')), nullptr, 16);
  }
  return 0;
}

// Whether a process of `user` may read the memory of process `pid`: 0 if
// it may, or the errno value of the open or read that failed.
int reading_as(const passwd& user, pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/mem";
  unsigned long address = first_readable_address(pid);
  pid_t reader = fork();
  if (reader < 0) return -1;
  if (reader == 0) {
    if (!become(user.pw_uid, user.pw_gid)) _exit(126);
    int memory = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte;
    if (memory < 0 || pread(memory, &byte, 1, static_cast<off_t>(address)) != 1) _exit(errno);
    _exit(0);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Not dumpable, the program keeps its memory even from the other processes
// of its own user, which may read each other's: `sleep` started the same
// way, as the same user, shows that they may here.
TEST(program_on_a_terminal, keeps_its_memory_from_other_processes_of_its_user) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root may start the program as another user";
  passwd nobody{};
  passwd* found = nullptr;
  std::array<char, 4096> names{};
  if (getpwnam_r("nobody", &nobody, names.data(), names.size(), &found) != 0 || found == nullptr)
    GTEST_SKIP() << "skipped: there is no user nobody";
  // The build may lie in a folder only root may enter (a package build's
  // is made by mktemp -d): nobody runs a copy of the program.
  std::string folder = "/tmp/trevallion-nobody-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::filesystem::path copy = std::filesystem::path(folder) / "trevallion";
  std::filesystem::copy_file(posix_program().argv[0], copy);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  struct folder_remover {
    std::string folder;
    ~folder_remover() { std::filesystem::remove_all(folder); }
  } remover{folder};
  terminal_setup setup;
  setup.program.argv[0] = copy.string();
  setup.user = nobody.pw_uid;
  setup.group = nobody.pw_gid;
  terminal_run run(setup);
  wait_for_first_screen(run);
  ASSERT_EQ(proc_line(run.pid(), "status", "Uid:").find(std::to_string(nobody.pw_uid)), 5u)
      << "not started as nobody";

  terminal_setup twin_setup = setup;
  twin_setup.program = {{"/bin/sleep", "60"}, {}};
  terminal_run twin(twin_setup);
  ASSERT_TRUE(
      twin.wait_for([&](const screen&) { return read_stat(twin.pid()).command == "sleep"; }));
  if (reading_as(nobody, twin.pid()) != 0)
    GTEST_SKIP() << "skipped: here no process may read the memory of another of its user";

  EXPECT_EQ(reading_as(nobody, run.pid()), EACCES);
}

// Ctrl-\ at the prompt ends the program by SIGQUIT, as it always did, but
// even where core files are allowed it leaves none to keep what was typed.
TEST(program_on_a_terminal, leaves_no_core_file_when_ctrl_backslash_ends_it) {
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  if (core.rlim_max == 0) GTEST_SKIP() << "skipped: core files are not allowed here at all";
  std::string folder = "/tmp/trevallion-core-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  terminal_setup setup;
  setup.core_files_allowed = true;
  setup.directory = folder;
  terminal_run run(setup);
  wait_for_first_screen(run);
  refuse(run, "hunter2-sw0rdfish");
  std::string core_limit = proc_line(run.pid(), "limits", "Max core file size");
  run.type("\x1c");  // Ctrl-\, which sends SIGQUIT
  process_status status = run.wait_for_exit();
  EXPECT_EQ(status, process_status::ended_by(SIGQUIT));
  EXPECT_FALSE(status.core_written()) << "the kernel dumped its core";

  std::ifstream pattern_file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(pattern_file, pattern);
  if (pattern.starts_with("|")) {
    std::cout << "core pattern is a pipe (" << pattern << "): checked the core limit\n";
  } else {
    std::cout << "core pattern is a file (" << pattern << "): checked the folder\n";
    std::vector<std::string> left;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
          left.emplace_back(entry->d_name);
      closedir(dir);
    }
    EXPECT_TRUE(left.empty()) << "left in its folder: " << left.front();
    for (const std::string& name : left) unlink((folder + '/').append(name).c_str());
  }
  std::istringstream limits(core_limit.substr(std::string_view("Max core file size").size()));
  std::string soft, hard;
  limits >> soft >> hard;
  EXPECT_EQ(soft, "0") << core_limit;
  EXPECT_EQ(hard, "0") << core_limit;
  rmdir(folder.c_str());
}

struct typed_ahead_case {
  const char* name;
  std::string keys;
};

void PrintTo(const typed_ahead_case& c, std::ostream* out) { *out << c.name; }

class keys_typed_during_a_burst : public ::testing::TestWithParam<typed_ahead_case> {};

// The keys are echoed into the noise and the clear takes them off the
// screen, so none of them may reach the next line: at the refused prompt,
// the line read is only what is typed there.
TEST_P(keys_typed_during_a_burst, are_dropped_before_the_prompt_shows) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "a");
  ASSERT_NO_FATAL_FAILURE(stop_in_the_burst_of(run, "b"));  // 31,322 bytes
  run.type(GetParam().keys);
  ASSERT_TRUE(run.signal(SIGCONT));
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) { return refusals(run) == 2 && at(s, 4, texts().prompt_column); }));
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen));
  reach_the_pause(run);
  EXPECT_EQ(refusals(run), 2u) << "what was typed during the burst was read as a line";
  EXPECT_EQ(run.shown().row(4), prompt_with("kwint"));
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

INSTANTIATE_TEST_SUITE_P(keys, keys_typed_during_a_burst,
                         ::testing::Values(typed_ahead_case{"part_of_a_line", "abc"},
                                           typed_ahead_case{"a_whole_line", "guest\r"},
                                           typed_ahead_case{"lines_and_a_part", "x\ry\rkw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of canonical mode, the terminal hands over all that has been typed in
// one read, several lines at once. Those after the first are typed ahead of
// the refused prompt like any key typed during the burst, and dropped with
// them: the line read there is only what is typed there.
TEST(program_on_a_terminal, drops_lines_read_ahead_out_of_canonical_mode) {
  terminal_setup setup;
  setup.program.argv = {"/bin/sh", "-c", "stty -icanon min 1 time 0 && exec \"$0\"",
                        posix_program().argv[0]};
  terminal_run run(setup);
  ASSERT_TRUE(run.wait_for([&](const screen&) { return (run.settings().c_lflag & ICANON) == 0; }));
  wait_for_first_screen(run);
  run.type("x\rkwint\r");
  ASSERT_TRUE(run.wait_for(
      [&](const screen& s) { return refusals(run) == 1 && at(s, 4, texts().prompt_column); }));
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen));
  run.type("z\r");
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) == 2 && at(s, 4, texts().prompt_column);
  })) << "a line read ahead was taken for the one typed at the prompt";
  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

// The burst scrolls what stood above it into the terminal's history, which
// the clear empties only in some terminals. libvterm keeps its history
// through a clear: no row of a typed line may ever reach it, whether the
// line fits on one row, wraps over two, or is longer than what is kept.
TEST(program_on_a_terminal, lets_no_typed_line_scroll_into_the_history) {
  terminal_run run;
  wait_for_first_screen(run);
  std::string wraps = "wrapping-sw0rdfish-" + std::string(70, 'w');
  std::string longer = "longer-sw0rdfish-" + std::string(183, 'l');
  std::size_t burst = run.mark();
  refuse(run, "a");                // 41 bytes: nothing scrolls
  refuse(run, "short-sw0rdfish");  // 31,322
  refuse(run, wraps);              // 24,979, a line of two rows
  refuse(run, longer);             // 20,647, three rows, 139 bytes kept
  const std::vector<std::string>& history = run.shown().history();
  ASSERT_GT(history.size(), 500u) << "the bursts did not scroll";
  for (std::string_view typed : {"sw0rdfish", "wwwwwwwwww", "llllllllll"})
    for (const std::string& row : history)
      ASSERT_EQ(row.find(typed), std::string::npos) << "a typed row in the history: " << row;
  // Each line stands on the prompt's row as typed, its end in the room
  // after the prompt, until the row is emptied before the burst.
  for (const std::string& typed : {wraps, longer}) {
    std::string then_emptied = texts().prompt + typed.substr(typed.size() - prompt_room(80));
    then_emptied.append("\x1b[K").append(empty_in_place).append(cursor_home);
    EXPECT_NE(run.output().find(then_emptied, burst), std::string::npos)
        << "the screen was not emptied after " << typed.substr(0, 10);
  }
}

struct bell_case {
  int burst;  // the how-manyth of the run
  int bells;  // its BEL bytes, as the generator gives them
};

// A burst holds up to 139 BEL bytes; a terminal that flashes for each
// (GNU screen's visual bell) would take seconds over it. Only the first of
// a burst goes out; the screen is the same either way.
TEST(program_on_a_terminal, rings_the_bell_once_a_burst_at_most) {
  const bell_case cases[] = {{1, 0}, {2, 136}, {3, 99}};
  terminal_run run("C");
  wait_for_first_screen(run);
  plain_noise stream;
  for (const bell_case& c : cases) {
    std::string line = "bell" + std::to_string(c.burst);
    refuse(run, line);
    std::string burst = stream.next_burst();
    ASSERT_EQ(std::count(burst.begin(), burst.end(), '\a'), c.bells) << "burst " << c.burst;
    std::string shown = text_of(run.output(), noise_after(run.output(), texts().prompt + line));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\a'), c.bells > 0 ? 1 : 0)
        << "burst " << c.burst;
  }
}

// With output flow control on, Ctrl-S would freeze the screen instead.
TEST(program_on_a_terminal, pause_ends_at_ctrl_s_and_ctrl_q_too) {
  for (const char* key : {"\x13", "\x11"}) {
    terminal_run run;
    wait_for_first_screen(run);
    reach_the_pause(run);
    run.type(key);
    EXPECT_EQ(run.wait_for_exit(), process_status::exited(0)) << int(key[0]);
    EXPECT_TRUE(same_settings(run.settings(), run.settings_before())) << int(key[0]);
    EXPECT_EQ(run.unread_input(), 0) << int(key[0]);
  }
}

// A dumb terminal takes no escape sequence: the old screen is moved out of
// sight by as many line breaks as the terminal is high.
TEST(program_on_a_dumb_terminal, clears_with_line_breaks_alone) {
  terminal_setup setup;
  setup.term = "dumb";
  setup.rows = 30;
  terminal_run run(setup);
  ASSERT_TRUE(run.wait_for([](const screen& s) { return s.row(29) == texts().prompt_row; }));
  EXPECT_TRUE(shows(run.shown(), texts().first_screen, 24));
  run.type("x\r");
  // The prompt goes out in a write of its own, after the rest: waited for.
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(27) == texts().refusal && s.row(29) == texts().prompt_row &&
           at(s, 29, texts().prompt_column);
  }));
  EXPECT_TRUE(shows(run.shown(), std::vector<std::string>(25, ""), 0, true))
      << "the old screen shows";
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen, 25));
  plain_noise stream;
  std::string breaks;
  for (int i = 0; i < 30; ++i) breaks += "\r\n";
  EXPECT_NE(
      run.output().find(prompt_with("x\r\n") + as_sent_on(cp437_as_utf8(stream.next_burst())) +
                        breaks + "\r\n\r\n" + texts().refusal),
      std::string::npos)
      << "the pictures, then the line breaks of the clear";
  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_EQ(run.output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
}

TEST(program_on_a_terminal, pause_takes_one_key_and_leaves_nothing_for_the_shell) {
  terminal_run run;
  wait_for_first_screen(run);
  reach_the_pause(run);
  termios during = run.settings();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the pause reads keys, not lines";
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C still ends the program";

  run.type("\x1b[A");  // the up arrow, three bytes
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  EXPECT_EQ(run.unread_input(), 0);
  EXPECT_EQ(run.shown().row(12), texts().pause_row) << "the key is not echoed";
}

TEST(program_on_a_terminal, keys_typed_ahead_of_the_pause_are_not_left_for_the_shell) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("kwint\r" + std::string(300, 'z'));
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_EQ(run.unread_input(), 0);
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

TEST(program_on_a_terminal, end_of_input_ends_quietly_on_a_fresh_line) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("\x04");  // the end-of-file key
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(at(run.shown(), 6, 0));
  EXPECT_TRUE(shows(run.shown(), texts().first_screen));
}

struct signal_case {
  const char* name;
  int number;
  const char* typed;  // the key that sends it, or null to send it with kill()
};

void PrintTo(const signal_case& c, std::ostream* out) { *out << c.name; }

class signal_in_the_pause : public ::testing::TestWithParam<signal_case> {};

TEST_P(signal_in_the_pause, restores_the_terminal_and_ends_by_that_signal) {
  terminal_run run;
  wait_for_first_screen(run);
  reach_the_pause(run);
  ASSERT_FALSE(same_settings(run.settings(), run.settings_before()));

  if (GetParam().typed)
    run.type(GetParam().typed);
  else
    ASSERT_TRUE(run.signal(GetParam().number));
  EXPECT_EQ(run.wait_for_exit(), process_status::ended_by(GetParam().number));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

INSTANTIATE_TEST_SUITE_P(signals, signal_in_the_pause,
                         ::testing::Values(signal_case{"ctrl_c", SIGINT, "\x03"},
                                           signal_case{"sigterm", SIGTERM, nullptr},
                                           signal_case{"sighup", SIGHUP, nullptr},
                                           signal_case{"sigquit", SIGQUIT, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevallion::e2e
