// The built program on a line slower than its pace, as a serial line at
// 9600 baud is: a pseudo-terminal whose output the test lets through only a
// little at a time, with the terminal's own output flow control (Ctrl-S
// holds the line, Ctrl-Q lets it go), about 960 bytes a second.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include "child_process.h"
#include "cp437.h"
#include "login_screens.h"
#include "plain_noise.h"
#include "promised_pace.h"

namespace trevallion::e2e {
namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

constexpr std::string_view hold = "\x13";    // Ctrl-S
constexpr std::string_view let_go = "\x11";  // Ctrl-Q
constexpr double line_bytes_per_second = 960;

// The program's terminal, whose line the test holds and lets go of.
class slow_line {
 public:
  explicit slow_line(terminal_run& run)
      : run_(run),
        terminal_(open(("/proc/" + std::to_string(run.pid()) + "/fd/1").c_str(),
                       O_RDONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~slow_line() {
    if (terminal_ >= 0) close(terminal_);
  }
  slow_line(const slow_line&) = delete;
  slow_line& operator=(const slow_line&) = delete;

  bool opened() const { return terminal_ >= 0; }

  /// Keys typed from here on show nowhere: their echo would otherwise come
  /// out wherever the line is let go, in the noise or in a screen.
  void stop_echo() {
    termios settings{};
    tcgetattr(terminal_, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(terminal_, TCSANOW, &settings);
  }

  void hold_it() { run_.type(hold); }

  /// Lets the line go until something more comes through, or for 20 ms,
  /// then holds it again.
  void let_a_little_through() {
    std::size_t before = run_.mark();
    auto until = steady_clock::now() + std::chrono::milliseconds(20);
    run_.type(let_go);
    run_.wait_for(
        [&](const screen&) { return run_.mark() > before || steady_clock::now() > until; });
    hold_it();
  }

  /// Lets the line go for good, and the terminal too, so that it reports
  /// the program's end once the program is gone.
  void let_it_go() {
    run_.type(let_go);
    close(std::exchange(terminal_, -1));
  }

 private:
  terminal_run& run_;
  int terminal_;
};

// The refused screen's layout, whatever its words (compared at the end).
bool shows_the_refused_prompt(const terminal_run& run, std::size_t since) {
  return cleared_since(run, since) && laid_out(run.shown(), {2, 4}) &&
         cursor_after_a_prompt(run.shown(), 4);
}

// The second failed login's burst, 31,322 bytes, is due in under a second;
// its pictures are 61 KB, more than a minute at 960 bytes a second. It
// shows what the line can carry and ends in about its due time, with the
// refused screen exact. Lines typed before that time has passed since the
// line that the burst answers (so before the program can have written the
// refused screen) are not read: the next line read is the one typed at the
// prompt.
TEST(program_on_a_slow_line, ends_a_burst_in_its_due_time_and_drops_what_was_typed) {
  terminal_run run;
  wait_for_first_screen(run);
  refuse(run, "x");
  ASSERT_FALSE(HasFatalFailure());
  slow_line line(run);
  ASSERT_TRUE(line.opened());
  line.stop_echo();
  plain_noise stream;
  stream.next_burst();
  const std::string burst = stream.next_burst();
  const double due = promised::seconds_to_show(static_cast<double>(burst.size()));
  const std::size_t pictures = cp437_as_utf8(burst).size();

  line.hold_it();
  const std::size_t begin = run.mark();
  const auto typed = steady_clock::now();
  run.type("y\r");
  int late_lines = 0;
  auto elapsed = [&] { return duration<double>(steady_clock::now() - typed).count(); };
  while (!shows_the_refused_prompt(run, begin)) {
    ASSERT_LT(elapsed(), 60) << "the burst has not ended";
    if (static_cast<double>(run.mark() - begin) < line_bytes_per_second * elapsed())
      line.let_a_little_through();
    else
      run.wait_for([&, until = steady_clock::now() + std::chrono::milliseconds(10)](const screen&) {
        return steady_clock::now() > until;
      });
    if (elapsed() < due) {
      run.type("late\r");
      ++late_lines;
    }
  }
  const double took = elapsed();
  line.let_it_go();
  std::cout << "the burst took " << took << " s of its " << due << " s; the line carried "
            << run.mark() - begin << " bytes of its " << pictures << " bytes of pictures; "
            << late_lines << " lines typed during it\n";
  EXPECT_LE(took, 1.1 * due + 1) << "s";
  EXPECT_LT(run.mark() - begin, pictures / 4) << "bytes: the line was not slow";
  EXPECT_GT(late_lines, 0);
  EXPECT_TRUE(shows(run.shown(), texts().refused_screen));

  reach_the_pause(run);
  EXPECT_EQ(refusals(run), 2u) << "a line typed during the burst was read";
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

}  // namespace
}  // namespace trevallion::e2e
