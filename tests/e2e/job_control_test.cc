// The built program run by a real shell with job control, on a
// pseudo-terminal: Ctrl-Z and `fg` in the pause and in the middle of a
// burst, the program alone and as one process of a larger job.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "proc_files.h"
#include "promised_pace.h"
#include "shell_prompt.h"

namespace trevallion::e2e {
namespace {

// The process running `command_name` in the session of `leader`; pid -1
// if there is none.
process_stat find_in_session(pid_t leader, std::string_view command_name) {
  for (const process_stat& p : all_processes())
    if (p.session == leader && p.command == command_name) return p;
  return {};
}

struct job_case {
  const char* name;
  const char* shell;
  // The command line, with % where the program's path goes.
  const char* command;
  // Whether the shell can tell the program's own status afterwards.
  bool status_known;
};

void PrintTo(const job_case& c, std::ostream* out) { *out << c.name; }

std::string command_line(const job_case& c) {
  std::string line = c.command;
  line.replace(line.find('%'), 1, posix_program().argv[0]);
  return line;
}

// An interactive shell on the terminal, session leader and job-control
// parent, with "$ " for its prompt.
class shell_session {
 public:
  explicit shell_session(const char* shell, const std::string& lang = "C.UTF-8")
      : run_(setup(shell, lang)) {
    EXPECT_TRUE(wait_for_prompt(0));
  }

  terminal_run& run() { return run_; }

  process_stat program() { return find_in_session(run_.pid(), "trevallion"); }

  bool wait_until_program(const std::function<bool(const process_stat&)>& holds) {
    return run_.wait_for([&](const screen&) { return holds(program()); });
  }

  bool wait_for_prompt(std::size_t mark) { return wait_for_shell_prompt(run_, mark); }
  bool wait_for_stopped_job() { return trevallion::e2e::wait_for_stopped_job(run_); }

  /// Has the shell echo the status of the last job, and returns it. The
  /// command's own echo reads "status=$?": only the shell's answer has a
  /// number after the sign.
  std::string last_status() {
    std::size_t mark = run_.mark();
    run_.type("echo \"status=$?\"\r");
    std::string status;
    run_.wait_for([&](const screen&) {
      const std::string& out = run_.output();
      for (std::size_t at = mark; (at = out.find("status=", at)) != std::string::npos; ++at) {
        std::size_t end = out.find("\r\n", at);
        std::string answer = out.substr(at, end - at);
        if (end != std::string::npos && answer.size() > 7 &&
            answer.find_first_not_of("0123456789", 7) == std::string::npos)
          status = answer;
      }
      return !status.empty();
    });
    return status;
  }

 private:
  static terminal_setup setup(const char* shell, const std::string& lang) {
    terminal_setup setup;
    setup.program = interactive_shell(shell);
    setup.lang = lang;
    // The shell's `bg` and `fg` continue a job with one SIGCONT to its
    // process group, which the kernel hands to one process after another.
    // On a second processor the program can run at once, read, and send
    // SIGTTIN to its group while the rest of the job is still stopped: the
    // SIGCONT that reaches them next throws that SIGTTIN away, as it does
    // every stop signal pending, and the job is never stopped again in the
    // shell's eyes (seen, rarely, with `sh -c` left running and the program
    // stopped). On one processor the kernel hands the SIGCONT to the whole
    // group before anything it woke runs.
    setup.one_processor = true;
    return setup;
  }

  terminal_run run_;
};

bool running(const process_stat& p) { return p.pid > 0 && p.state != 'T'; }
bool gone(const process_stat& p) { return p.pid <= 0; }

// The program's job in the pause, under a shell: each step waits for what
// only that step can bring about.
class job_in_the_pause {
 public:
  explicit job_in_the_pause(const job_case& job) : job_(job), shell_(job.shell) {
    terminal_run& run = shell_.run();
    // As the shell hands it over: the program takes its own at once.
    given_ = run.settings();
    run.type(command_line(job) + "\r");
    wait_for_first_screen(run);
    reach_the_pause(run);
    EXPECT_EQ(run.settings().c_lflag & (ICANON | ECHO), 0u);
  }

  shell_session& shell() { return shell_; }
  const termios& given() const { return given_; }

  /// Ctrl-Z: the program stops, and the shell prompts with the settings it
  /// handed over.
  void stop() {
    std::size_t before_the_stop = shell_.run().mark();
    shell_.run().type("\x1a");
    ASSERT_TRUE(shell_.wait_until_program(stopped));
    ASSERT_TRUE(shell_.wait_for_prompt(before_the_stop));
    EXPECT_TRUE(same_settings(shell_.run().settings(), given_))
        << "stopped with the pause's settings";
  }

  /// fg: the program runs again, in key mode.
  void bring_back() {
    terminal_run& run = shell_.run();
    run.type("fg\r");
    ASSERT_TRUE(shell_.wait_until_program(running));
    ASSERT_TRUE(run.wait_for([&](const screen&) { return (run.settings().c_lflag & ICANON) == 0; }))
        << "key mode not taken again";
    ASSERT_EQ(run.settings().c_lflag & ECHO, 0u);
  }

  /// One key ends the pause, unechoed, with status 0 and the terminal as
  /// the shell handed it over.
  void end_with_a_key() {
    terminal_run& run = shell_.run();
    std::size_t written_before_the_key = run.mark();
    run.type("q");
    ASSERT_NO_FATAL_FAILURE(expect_ended_by(written_before_the_key, "one key"));
    EXPECT_EQ(run.output().find('q', written_before_the_key), std::string::npos)
        << "the key was echoed";
  }

  /// `fg` and a key in one write: the terminal holds the key for the
  /// program while the shell reads its line (and echoes it, as the shell's
  /// settings say); it ends the pause once the program has its own settings
  /// again.
  void bring_back_with_a_key() {
    std::size_t before_fg = shell_.run().mark();
    shell_.run().type("fg\rq");
    expect_ended_by(before_fg, "the key typed with fg");
  }

 private:
  /// The program ends, with status 0 and the terminal as the shell handed it
  /// over, and the shell prompts after `mark`.
  void expect_ended_by(std::size_t mark, const char* what) {
    terminal_run& run = shell_.run();
    ASSERT_TRUE(shell_.wait_until_program(gone)) << what << " did not end the pause";
    ASSERT_TRUE(shell_.wait_for_prompt(mark));
    if (job_.status_known) {
      EXPECT_EQ(shell_.last_status(), "status=0");
    }
    EXPECT_TRUE(same_settings(run.settings(), given_));
    EXPECT_EQ(run.unread_input(), 0);
  }

 private:
  job_case job_;
  shell_session shell_;
  termios given_{};
};

class stop_in_the_pause : public ::testing::TestWithParam<job_case> {};

TEST_P(stop_in_the_pause, puts_the_terminal_back_and_takes_one_key_after_fg) {
  job_in_the_pause job(GetParam());
  job.stop();
  job.bring_back();
  job.end_with_a_key();
}

// The stop is handled again after fg: a second Ctrl-Z leaves the shell as
// the first did.
TEST_P(stop_in_the_pause, and_again_after_fg) {
  job_in_the_pause job(GetParam());
  job.stop();
  job.bring_back();
  job.stop();
  job.bring_back();
  job.end_with_a_key();
}

// A key typed in the same write as `fg` ends the pause.
TEST_P(stop_in_the_pause, ends_at_a_key_typed_with_fg) {
  job_in_the_pause job(GetParam());
  job.stop();
  job.bring_back_with_a_key();
}

// Run on in the background, the program leaves the terminal to the shell:
// its read of the terminal stops it again (SIGTTIN), and only the fg that
// follows brings key mode back.
TEST_P(stop_in_the_pause, leaves_the_terminal_to_the_shell_after_bg) {
  job_in_the_pause job(GetParam());
  job.stop();
  terminal_run& run = job.shell().run();
  std::size_t before_bg = run.mark();
  run.type("bg\r");
  ASSERT_TRUE(job.shell().wait_for_prompt(before_bg));
  ASSERT_TRUE(job.shell().wait_for_stopped_job()) << "not stopped by its read";
  EXPECT_TRUE(same_settings(run.settings(), job.given())) << "the shell was left in key mode";
  job.bring_back();
  job.end_with_a_key();
}

// The program alone, one process of `sh -c` (whose exit hands on its
// status), and the first of a pipeline; under each shell.
INSTANTIATE_TEST_SUITE_P(
    jobs, stop_in_the_pause,
    ::testing::Values(job_case{"bash_alone", "/bin/bash", "%", true},
                      job_case{"dash_alone", "/bin/dash", "%", true},
                      job_case{"bash_sh_c", "/bin/bash", "sh -c '%; exit $?'", true},
                      job_case{"dash_sh_c", "/bin/dash", "sh -c '%; exit $?'", true},
                      job_case{"bash_pipeline", "/bin/bash", "% | cat", false},
                      job_case{"dash_pipeline", "/bin/dash", "% | cat", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(stop_at_the_prompt, lets_the_dialogue_go_on_after_fg) {
  shell_session shell("/bin/dash");
  terminal_run& run = shell.run();
  termios given = run.settings();  // as the shell hands it over
  run.type(posix_program().argv[0] + "\r");
  wait_for_first_screen(run);
  std::size_t before_the_stop = run.mark();
  run.type("\x1a");
  ASSERT_TRUE(shell.wait_until_program(stopped));
  ASSERT_TRUE(shell.wait_for_prompt(before_the_stop));
  EXPECT_TRUE(same_settings(run.settings(), given));
  run.type("fg\r");
  ASSERT_TRUE(shell.wait_until_program(running));
  refuse(run, "root");
  reach_the_pause(run);
  run.type("q");
  ASSERT_TRUE(shell.wait_until_program(gone));
}

// The burst of the second failed login has 31,322 bytes, about 0.96 s of
// noise. Stopped part way, it shows the rest at its pace after `fg`, not
// all at once. In the C locale each byte shows as one, so what has reached
// the terminal bounds what was shown before the stop.
TEST(stop_in_a_burst, shows_the_rest_at_its_pace_after_fg) {
  shell_session shell("/bin/bash", "C");
  terminal_run& run = shell.run();
  run.type(posix_program().argv[0] + "\r");
  wait_for_first_screen(run);
  refuse(run, "x");
  run.type("y\r");
  std::size_t noise_begins = run.output().size();
  ASSERT_TRUE(
      run.wait_for([&](const screen&) { return run.output().size() > noise_begins + 4096; }));
  std::size_t before_the_stop = run.mark();
  run.type("\x1a");
  ASSERT_TRUE(shell.wait_until_program(stopped));
  // The shell prompts once the program has stopped: all the program wrote
  // before it stopped comes before the prompt.
  ASSERT_TRUE(shell.wait_for_prompt(before_the_stop));
  constexpr double burst = 31322, slice = promised::slice_bytes;
  double remaining = burst - static_cast<double>(run.output().size() - noise_begins);
  ASSERT_GT(remaining, 8192) << "stopped too late to tell";

  // The pace makes up for a short delay at once (a slice late by a few
  // tens of milliseconds); a stop that lasts longer is not made up for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto resumed = std::chrono::steady_clock::now();
  run.type("fg\r");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(2) == texts().refusal && s.row(4) == texts().prompt_row &&
           at(s, 4, texts().prompt_column);
  }));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - resumed;
  EXPECT_GE(took.count(), promised::seconds_to_show(remaining - 2 * slice)) << "s";
  reach_the_pause(run);
  run.type("q");
  ASSERT_TRUE(shell.wait_until_program(gone));
}

class stops_under : public ::testing::TestWithParam<const char*> {};

// Three stops in one burst (the second, of 31,322 bytes, about a second):
// after each `fg` the burst goes on where it stood, and after the last it
// ends in the refused screen, with nothing typed in the history.
TEST_P(stops_under, three_in_one_burst_each_go_on_after_fg) {
  shell_session shell(GetParam());
  terminal_run& run = shell.run();
  run.type(posix_program().argv[0] + "\r");
  wait_for_first_screen(run);
  refuse(run, "sekr-a");
  run.type("sekr-b\r");
  const std::size_t burst_begins = run.mark();
  std::vector<std::size_t> shown_at_each_stop;  // how far the burst had come, in bytes
  std::size_t shown = burst_begins;
  for (int stop = 1; stop <= 3; ++stop) {
    // A few slices more than before: the burst went on.
    ASSERT_TRUE(run.wait_for([&](const screen&) {
      return run.output().size() > shown + 4 * promised::slice_bytes;
    })) << "the burst did not go on before stop "
        << stop;
    std::size_t before_the_stop = run.mark();
    run.type("\x1a");
    ASSERT_TRUE(shell.wait_until_program(stopped)) << "stop " << stop;
    ASSERT_TRUE(shell.wait_for_prompt(before_the_stop)) << "stop " << stop;
    shown_at_each_stop.push_back(before_the_stop - burst_begins);
    ASSERT_EQ(refusals(run), 1u) << "the burst was over by stop " << stop
                                 << "; it had shown, at each stop: "
                                 << ::testing::PrintToString(shown_at_each_stop);
    std::size_t before_fg = run.mark();
    run.type("fg\r");
    ASSERT_TRUE(shell.wait_until_program(running)) << "fg " << stop;
    // What the shell wrote for `fg` comes before the burst goes on.
    shown = std::max(run.mark(), before_fg);
  }
  ASSERT_TRUE(run.wait_for([&](const screen& s) {
    return refusals(run) == 2 && s.row(2) == texts().refusal && s.row(4) == texts().prompt_row &&
           at(s, 4, texts().prompt_column);
  })) << ::testing::PrintToString(state_of(run.shown()));
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen));
  for (const std::string& row : run.shown().history())
    EXPECT_EQ(row.find("sekr"), std::string::npos) << "a typed row in the history: " << row;
  reach_the_pause(run);
  run.type("q");
  ASSERT_TRUE(shell.wait_until_program(gone));
}

// Keys typed after a Ctrl-Z are the shell's, as they are when any program
// stops at once: also those that reach the terminal with it in one write (a
// paste, a slow line's burst). The program stops before it reads them, and
// after `fg` shows its screen again with no line answered. (Where they came
// while the terminal read keys one by one, the kernel hands them to the
// shell as a line not yet ended: the shell runs them at the next Enter.)
TEST_P(stops_under, leave_the_keys_typed_after_ctrl_z_to_the_shell) {
  shell_session shell(GetParam());
  terminal_run& run = shell.run();
  run.type(posix_program().argv[0] + "\r");
  wait_for_first_screen(run);
  std::size_t before_ctrl_z = run.mark();
  run.type(
      "\x1a"
      "echo shell-$((6 * 7))\r");
  ASSERT_TRUE(shell.wait_until_program(stopped));
  ASSERT_TRUE(shell.wait_for_prompt(before_ctrl_z));
  EXPECT_EQ(refusals(run), 0u) << "a line typed for the shell was answered";
  run.type("\r");
  ASSERT_TRUE(run.wait_for_output(before_ctrl_z, "shell-42"))
      << "the shell did not get what was typed after Ctrl-Z";
  ASSERT_TRUE(shell.wait_for_stopped_job());
  std::size_t before_fg = run.mark();
  run.type("fg\r");
  ASSERT_TRUE(shell.wait_until_program(running));
  wait_for_first_screen(run);
  EXPECT_EQ(refusals(run), 0u) << "a line typed for the shell was answered";
  EXPECT_EQ(run.output().find("echo", before_fg), std::string::npos) << "shown by the program";
  reach_the_pause(run);
  run.type("q");
  ASSERT_TRUE(shell.wait_until_program(gone));
}

// Started by a shell without job control that ignores SIGTSTP (`trap ''
// TSTP`, as a supervisor may), Ctrl-Z at the prompt neither stops the
// program nor writes anything: the line typed so far, which the program
// holds itself, goes on after it.
TEST_P(stops_under, are_ignored_where_the_caller_ignores_sigtstp) {
  shell_session shell(GetParam());
  terminal_run& run = shell.run();
  run.type("sh -c \"trap '' TSTP; exec " + posix_program().argv[0] + "\"\r");
  wait_for_first_screen(run);
  run.type("kw");
  ASSERT_TRUE(run.wait_for([](const screen& s) { return s.row(5) == prompt_with("kw"); }));
  std::size_t before_ctrl_z = run.mark();
  run.type("\x1a");
  run.type("int\r");
  ASSERT_TRUE(run.wait_for([](const screen& s) {
    return s.row(s.cursor_row()) == texts().pause_row && s.cursor_column() == texts().pause_column;
  })) << "the line went on after Ctrl-Z as anything but the exit keyword";
  EXPECT_TRUE(running(shell.program()));
  // The echo of the rest of the line, then the farewell below it.
  EXPECT_TRUE(run.output().substr(before_ctrl_z).starts_with("int\r\n\r\n" + texts().farewell_line))
      << "written at Ctrl-Z: " << ::testing::PrintToString(run.output().substr(before_ctrl_z, 64));
  run.type("q");
  ASSERT_TRUE(shell.wait_until_program(gone));
}

INSTANTIATE_TEST_SUITE_P(shells, stops_under, ::testing::Values("/bin/bash", "/bin/dash"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

}  // namespace
}  // namespace trevallion::e2e
