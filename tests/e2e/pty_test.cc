// The built program on a pseudo-terminal, its output drawn by a terminal
// emulator: the screens a user sees, the terminal left as it was found.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"

namespace trevallion::e2e {
namespace {

int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

TEST(program_on_a_terminal, draws_the_three_screens) {
  terminal_run run;
  wait_for_first_screen(run);

  refuse(run, "root");
  run.type("cls\r");
  wait_for_first_screen(run);

  reach_the_pause(run);
  expect_farewell_below_the_banner(run);

  run.type("q");
  EXPECT_EQ(exit_status(run.wait_for_exit()), 0);
  EXPECT_TRUE(at(run.shown(), 13, 0));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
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
  EXPECT_EQ(exit_status(run.wait_for_exit()), 0);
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
    const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
    for (std::size_t at; (at = written.find(clear)) != std::string::npos;) written.erase(at, clear.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      auto byte = static_cast<unsigned char>(written[i]);
      bool control = byte < 0x20 && byte != '\a' && byte != '\b' && byte != '\t' &&
                     byte != '\n' && byte != '\r';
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

TEST(program_on_a_terminal, pause_takes_one_key_and_leaves_nothing_for_the_shell) {
  terminal_run run;
  wait_for_first_screen(run);
  reach_the_pause(run);
  termios during = run.settings();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the pause reads keys, not lines";
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C still ends the program";

  run.type("\x1b[A");  // the up arrow, three bytes
  EXPECT_EQ(exit_status(run.wait_for_exit()), 0);
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  EXPECT_EQ(run.unread_input(), 0);
  EXPECT_EQ(run.shown().row(12), "Press any key to continue . . .") << "the key is not echoed";
}

TEST(program_on_a_terminal, keys_typed_ahead_of_the_pause_are_not_left_for_the_shell) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("kwint\r" + std::string(300, 'z'));
  EXPECT_EQ(exit_status(run.wait_for_exit()), 0);
  EXPECT_EQ(run.unread_input(), 0);
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

TEST(program_on_a_terminal, end_of_input_ends_quietly_on_a_fresh_line) {
  terminal_run run;
  wait_for_first_screen(run);
  run.type("\x04");  // the end-of-file key
  EXPECT_EQ(exit_status(run.wait_for_exit()), 0);
  EXPECT_TRUE(at(run.shown(), 6, 0));
  EXPECT_TRUE(shows(run.shown(), first_screen));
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
    run.signal(GetParam().number);
  int status = run.wait_for_exit();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().number);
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
