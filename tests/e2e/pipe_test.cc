// The built program through pipes and files: the exact bytes it writes and
// the status it ends with. The same tests run a build for another
// architecture under its emulator (trevallion_foreign_tests).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "child_process.h"
#include "login_screens.h"
#include "plain_noise.h"
#include "promised_texts.h"
#include "tested_program.h"

namespace trevallion::e2e {
namespace {

using promised::indented;

// The three screens' bytes in the promised words; the other tests take the
// words as the program shows them (`texts()`).
const std::string clear = "\x1b[H\x1b[2J\x1b[3J";
const std::string promised_first_screen = clear + "\n" + indented(promised::banner_first_line) +
                                          "\n" + indented(promised::banner_second_line) + "\n\n\n" +
                                          std::string(promised::prompt);
const std::string promised_refused =
    clear + "\n\n" + std::string(promised::refusal) + "\n\n" + std::string(promised::prompt);
const std::string promised_farewell =
    "\n" + std::string(promised::farewell) + "\n" + std::string(promised::title) + "\n\n" +
    indented(promised::credits_first_line) + "\n" + indented(promised::credits_second_line) + "\n" +
    std::string(promised::pause_prompt) + " \n";

const std::string& first_screen() { return texts().first_screen_bytes; }
const std::string& refused() { return texts().refused_bytes; }
const std::string& farewell() { return texts().farewell_bytes; }

TEST(program_through_pipes, shows_the_first_screen_and_ends_quietly_at_end_of_input) {
  piped_run run = run_piped(tested_program(), "");
  EXPECT_EQ(run.output, promised_first_screen);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, exit_keyword_says_farewell_and_pauses_for_one_byte) {
  piped_run run = run_piped(tested_program(), "kwint\nx");
  EXPECT_EQ(run.output, promised_first_screen + promised_farewell);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, refuses_with_the_exact_noise_bytes) {
  plain_noise stream;
  std::string first = stream.next_burst();
  std::string second = stream.next_burst();
  // Values pinned from the runtime's own sequence: 41, 18467, 6334, 26500.
  ASSERT_EQ(first.size(), 41u);
  ASSERT_EQ(first.substr(0, 3), "\xB4\xEF\x55");
  ASSERT_EQ(second.size(), 31322u);

  piped_run run = run_piped(tested_program(), "root\r\nhunter2\n");
  EXPECT_EQ(run.output,
            promised_first_screen + first + promised_refused + second + promised_refused);
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, screen_keyword_shows_the_first_screen_and_shifts_the_noise) {
  plain_noise stream(1);
  std::string burst = stream.next_burst();
  piped_run run = run_piped(tested_program(), "cls\nguest\nkwint\n");
  EXPECT_EQ(run.output, first_screen() + first_screen() + burst + refused() + farewell());
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, writes_the_same_bytes_whatever_the_terminal_type) {
  program_command program = tested_program();
  program.environment = {"TERM=dumb"};
  piped_run run = run_piped(program, "x\nkwint\nq");
  plain_noise stream;
  EXPECT_EQ(run.output, first_screen() + stream.next_burst() + refused() + farewell());
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, ignores_its_arguments) {
  piped_run run = run_piped(tested_program(), "kwint\n", input_kind::pipe, output_kind::pipe,
                            {"--help", "kwint", "-"});
  EXPECT_EQ(run.output, first_screen() + farewell());
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, very_long_line_is_one_failed_login) {
  plain_noise stream;
  std::string burst = stream.next_burst();
  std::string line(8 << 20, 'k');
  piped_run run = run_piped(tested_program(), "kwint" + line + "\nkwint\n");
  EXPECT_EQ(run.output, first_screen() + burst + refused() + farewell());
  EXPECT_EQ(run.status(), process_status::exited(0));
}

struct unreadable_case {
  input_kind in;
  const char* message;
};

TEST(program_through_pipes, unreadable_input_ends_with_status_1_and_a_message) {
  for (auto [in, message] : {unreadable_case{input_kind::closed, "Bad file descriptor"},
                             unreadable_case{input_kind::directory, "Is a directory"}}) {
    piped_run run = run_piped(tested_program(), "", in);
    EXPECT_EQ(run.output, first_screen());
    EXPECT_EQ(run.errors, std::string("trevallion: cannot read standard input: ") + message + "\n");
    EXPECT_EQ(run.status(), process_status::exited(1));
  }
}

// The dialogue goes on, the exit keyword still works, and the run ends
// with status 1 at the exit keyword as at the end of input.
TEST(program_through_pipes, unwritable_output_ends_with_status_1_and_a_message) {
  for (const char* input : {"x\nkwint\n", "x\ny\n"}) {
    piped_run run = run_piped(tested_program(), input, input_kind::pipe, output_kind::full_device);
    EXPECT_EQ(run.errors, "trevallion: cannot write standard output: No space left on device\n")
        << input;
    EXPECT_EQ(run.status(), process_status::exited(1)) << input;
  }
}

// Output failed at the first screen, before the read: that is the fault told.
TEST(program_through_pipes, first_fault_is_the_one_reported) {
  piped_run run = run_piped(tested_program(), "", input_kind::directory, output_kind::full_device);
  EXPECT_EQ(run.errors, "trevallion: cannot write standard output: No space left on device\n");
  EXPECT_EQ(run.status(), process_status::exited(1));
}

// A reader that takes its time, through a pipe left non-blocking: the
// program's writes are cut short or refused for a while, and not one byte
// may be lost, nor the wait be taken for a fault.
TEST(program_through_pipes, slow_non_blocking_reader_gets_every_byte) {
  plain_noise stream;
  std::string expected = first_screen();
  for (int burst = 0; burst < 3; ++burst) expected += stream.next_burst() + refused();
  expected += farewell();
  piped_run run =
      run_piped(tested_program(), "x\ny\nz\nkwint\nq", input_kind::pipe, output_kind::slow_pipe);
  EXPECT_EQ(run.output.size(), expected.size());
  EXPECT_TRUE(run.output == expected) << "the bytes differ";
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status(), process_status::exited(0));
}

TEST(program_through_pipes, reader_that_goes_away_ends_the_run) {
  piped_run run =
      run_piped(tested_program(), "x\nkwint\n", input_kind::pipe, output_kind::broken_pipe);
  EXPECT_EQ(run.status(), process_status::ended_by(SIGPIPE));
}

}  // namespace
}  // namespace trevallion::e2e

namespace trevallion::e2e {
namespace {

// Through pipes that the test keeps open, so that the program cannot take
// the end of its input for an answer.
terminal_setup open_pipes() {
  terminal_setup setup;
  setup.program = tested_program();
  setup.input_from_pipe = true;
  setup.output_to_pipe = true;
  return setup;
}

bool wait_for_piped(terminal_run& run, std::string_view text) {
  return run.wait_for([&](const screen&) { return run.piped_output().ends_with(text); });
}

TEST(program_through_open_pipes, pause_takes_one_byte_not_a_line) {
  terminal_run run(open_pipes());
  run.feed("kwint\n");
  ASSERT_TRUE(wait_for_piped(run, texts().pause_prompt));
  run.feed("q");  // no line break follows, and the pipe stays open
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_EQ(run.piped_output(), first_screen() + farewell());
}

// Someone sharing the pipe may have made it non-blocking: a read then finds
// nothing yet rather than waiting, which is no fault of the input's.
TEST(program_through_open_pipes, waits_on_non_blocking_input) {
  terminal_setup setup = open_pipes();
  setup.nonblocking_input = true;
  terminal_run run(setup);
  ASSERT_TRUE(wait_for_piped(run, first_screen()));
  plain_noise stream;
  std::string burst = stream.next_burst();
  run.feed("x\n");
  ASSERT_TRUE(wait_for_piped(run, first_screen() + burst + refused()));
  run.feed("kwint\n");
  ASSERT_TRUE(wait_for_piped(run, texts().pause_prompt));
  run.feed("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
  EXPECT_EQ(run.piped_output(), first_screen() + burst + refused() + farewell());
  EXPECT_EQ(run.output(), "") << "nothing on standard error";
}

}  // namespace
}  // namespace trevallion::e2e
