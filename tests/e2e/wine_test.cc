// The Windows build under Wine, side by side with the POSIX build: through
// pipes and files it must write the same bytes and end with the same
// status; on a pseudo-terminal, which Wine turns into a console, it must
// show the same screens.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "cp437.h"
#include "dialogues.h"
#include "login_screens.h"
#include "plain_noise.h"

namespace trevallion::e2e {
namespace {

program_command windows_program() {
  program_command wine{{TREVALLION_WINE, TREVALLION_WINDOWS_PROGRAM}, {"WINEDEBUG=-all"}};
  // Wine finds its prefix, and the programs it starts, through these.
  for (const char* name : {"HOME", "PATH", "WINEPREFIX"})
    if (const char* value = std::getenv(name))
      wine.environment.push_back(std::string(name) + "=" + value);
  return wine;
}

// The first program that Wine runs starts its server and its background
// processes, which inherit that program's pipes and hold them open for
// seconds after it ends. Started here first, on no pipe of ours, they
// serve every run and linger between them.
class wine_server : public ::testing::Environment {
 public:
  void SetUp() override {
    // Fails, harmlessly, when a server is running already.
    [[maybe_unused]] int ignored =
        std::system(TREVALLION_WINESERVER " -p30 </dev/null >/dev/null 2>&1");
    ASSERT_EQ(std::system("WINEDEBUG=-all " TREVALLION_WINE " wineboot </dev/null >/dev/null 2>&1"),
              0);
  }
};

const auto* const server = ::testing::AddGlobalTestEnvironment(new wine_server);

class both_builds : public ::testing::TestWithParam<dialogue> {};

TEST_P(both_builds, write_the_same_bytes_and_end_alike) {
  piped_run posix = run_piped(GetParam().input);
  piped_run windows = run_piped(windows_program(), GetParam().input);
  EXPECT_EQ(windows.output.size(), posix.output.size());
  EXPECT_TRUE(windows.output == posix.output) << "the outputs differ";
  EXPECT_EQ(windows.errors, posix.errors);
  EXPECT_EQ(windows.status(), posix.status());
  EXPECT_EQ(windows.status(), process_status::exited(0));
}

INSTANTIATE_TEST_SUITE_P(dialogues, both_builds, ::testing::ValuesIn(piped_dialogues()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(windows_build_through_pipes, ignores_its_arguments) {
  std::vector<std::string> arguments{"--help", "kwint", "/?"};
  piped_run posix =
      run_piped(posix_program(), "kwint\n", input_kind::pipe, output_kind::pipe, arguments);
  piped_run windows =
      run_piped(windows_program(), "kwint\n", input_kind::pipe, output_kind::pipe, arguments);
  EXPECT_EQ(windows.output, posix.output);
  EXPECT_EQ(windows.status(), process_status::exited(0));
}

// The system's words for a fault differ; the line they stand in, and the
// status, do not.
TEST(windows_build_through_pipes, reports_faults_with_status_1_as_posix_does) {
  struct fault_case {
    input_kind in;
    output_kind out;
    const char* message_start;
  };
  const fault_case cases[] = {
      {input_kind::closed, output_kind::pipe, "trevallion: cannot read standard input: "},
      {input_kind::directory, output_kind::pipe, "trevallion: cannot read standard input: "},
      {input_kind::pipe, output_kind::full_device, "trevallion: cannot write standard output: "},
  };
  for (const fault_case& c : cases) {
    piped_run posix = run_piped(posix_program(), "x\nkwint\n", c.in, c.out);
    piped_run windows = run_piped(windows_program(), "x\nkwint\n", c.in, c.out);
    EXPECT_EQ(windows.output, posix.output) << c.message_start;
    EXPECT_TRUE(windows.errors.starts_with(c.message_start)) << windows.errors;
    EXPECT_TRUE(windows.errors.ends_with("\n")) << windows.errors;
    EXPECT_EQ(windows.errors.find('\n'), windows.errors.size() - 1) << windows.errors;
    EXPECT_EQ(posix.status(), process_status::exited(1));
    EXPECT_EQ(windows.status(), process_status::exited(1));
  }
}

// Windows has no SIGPIPE: the dialogue ends at the next line instead, and
// the fault is reported.
TEST(windows_build_through_pipes, ends_when_the_reader_goes_away) {
  piped_run run =
      run_piped(windows_program(), "x\ny\nz\n", input_kind::pipe, output_kind::broken_pipe);
  EXPECT_TRUE(run.errors.starts_with("trevallion: cannot write standard output: ")) << run.errors;
  EXPECT_EQ(run.status(), process_status::exited(1));
}

// Wine switches the terminal to reading keys only some time after the
// program has started; what is typed before that is taken by the terminal
// as a line of its own and never reaches the console whole.
void wait_for_wine_to_take_the_keyboard(terminal_run& run) {
  ASSERT_TRUE(run.wait_for([&](const screen&) { return (run.settings().c_lflag & ICANON) == 0; }));
}

// The noise of the first failed login as a UTF-8 terminal must be shown it.
std::string first_burst_as_pictures() { return cp437_as_utf8(plain_noise().next_burst()); }

// Wine hosts the program's console on the pseudo-terminal, and draws that
// console with its own escape sequences; what is compared is the screen.
TEST(windows_build_on_a_console, draws_the_three_screens) {
  terminal_run run("C.UTF-8", windows_program());
  wait_for_first_screen(run);
  wait_for_wine_to_take_the_keyboard(run);

  refuse(run, "root");
  EXPECT_NE(run.output().find(first_burst_as_pictures()), std::string::npos)
      << "the noise is not shown as its pictures";
  EXPECT_EQ(run.shown().answers(), "");
  run.type("cls\r");
  wait_for_first_screen(run);

  reach_the_pause(run);
  expect_farewell_below_the_banner(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

// The second burst, 31,322 bytes, scrolls the screen many times over; the
// clear after it must still leave the refusal alone at the top.
TEST(windows_build_on_a_console, clears_what_a_long_burst_scrolled) {
  terminal_run run("C.UTF-8", windows_program());
  wait_for_first_screen(run);
  wait_for_wine_to_take_the_keyboard(run);
  refuse(run, "x");
  refuse(run, "y");
  refuse(run, "z");
  EXPECT_EQ(run.shown().answers(), "");
}

// Wine hands SIGINT to the program as the console's Ctrl-C.
TEST(windows_build_on_a_console, ctrl_c_in_the_pause_ends_it_and_leaves_the_terminal_as_found) {
  terminal_run run("C.UTF-8", windows_program());
  wait_for_first_screen(run);
  wait_for_wine_to_take_the_keyboard(run);
  reach_the_pause(run);
  ASSERT_TRUE(run.signal(SIGINT));
  EXPECT_NE(run.wait_for_exit(), process_status::still_running());
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

}  // namespace
}  // namespace trevallion::e2e
