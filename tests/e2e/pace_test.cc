// The built program's bursts on a pseudo-terminal, timed against the pace
// the product promises: never faster than a burst's due time, never much
// slower, and shown a slice at a time.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "login_screens.h"
#include "plain_noise.h"
#include "promised_pace.h"

namespace trevallion::e2e {
namespace {

using promised::figure;
using promised::in_bytes;
using promised::in_ms;
using std::chrono::duration;
using std::chrono::steady_clock;

// Bursts due in less than this are left out of the upper guard: for them a
// few milliseconds of the machine's own delay are a large part.
constexpr duration<double> shortest_guarded{0.1};

// A loaded machine makes a burst late by a fraction of its time, now and
// then; a pace half as fast as promised makes every burst take twice its
// time. The median of several bursts tells the two apart.
constexpr double late_guard = 1.5;

struct timed_burst {
  std::size_t bytes = 0;
  duration<double> due{};
  duration<double> took{};              // from the line typed to the refused screen
  std::vector<std::size_t> read_sizes;  // the noise as it came, one read after another
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Types a failed login and waits for the refused screen after its burst.
// The burst's noise stands between the cursor's move to the top left corner
// of the emptied screen and the escape sequences that empty it again; in the
// C locale each noise byte shows as one byte.
timed_burst time_a_burst(terminal_run& run, std::size_t bytes) {
  timed_burst burst;
  burst.bytes = bytes;
  burst.due = duration<double>(promised::seconds_to_show(static_cast<double>(bytes)));
  const std::size_t begin = run.mark();
  const auto typed = steady_clock::now();
  run.type("x\r");
  std::size_t refused = std::string::npos;
  EXPECT_TRUE(run.wait_for([&](const screen& s) {
    refused = run.output().find(texts().refusal, begin);
    return refused != std::string::npos && s.row(4) == texts().prompt_row &&
           at(s, 4, texts().prompt_column);
  })) << "no refused screen";
  if (refused == std::string::npos) return burst;
  burst.took = run.output_times()[refused] - typed;

  const std::string& output = run.output();
  std::size_t from = output.find("\x1b[H", begin);
  std::size_t to = output.find('\x1b', from + 3);
  if (from == std::string::npos || to == std::string::npos || to > refused) return burst;
  from += 3;
  for (std::size_t at = from; at < to;) {
    std::size_t end = at;
    while (end < to && run.output_times()[end] == run.output_times()[at]) ++end;
    burst.read_sizes.push_back(end - at);
    at = end;
  }
  return burst;
}

std::string describe(const std::vector<timed_burst>& bursts) {
  std::ostringstream text;
  for (const timed_burst& b : bursts)
    text << "\n  " << in_bytes(b.bytes) << ": took " << in_ms(b.took) << ", due " << in_ms(b.due);
  return text.str();
}

// Seven failed logins: bursts of 41 bytes to nearly a second.
TEST(bursts_on_a_terminal, keep_the_promised_pace_in_slices) {
  terminal_setup setup;
  setup.lang = "C";
  terminal_run run(setup);
  wait_for_first_screen(run);
  plain_noise stream;
  std::vector<timed_burst> bursts;
  for (int i = 0; i < 7; ++i) {
    bursts.push_back(time_a_burst(run, stream.next_burst().size()));
    if (::testing::Test::HasFatalFailure()) return;
  }
  const std::string all = describe(bursts);

  // No burst is over before its due time: the program cannot be early.
  for (const timed_burst& b : bursts)
    EXPECT_GE(in_ms(b.took), in_ms(b.due)) << "a burst shown faster than the pace:" << all;

  std::vector<double> lateness;
  for (const timed_burst& b : bursts)
    if (b.due >= shortest_guarded) lateness.push_back(b.took / b.due);
  ASSERT_GE(lateness.size(), 5u);
  EXPECT_LE(median(lateness), late_guard)
      << "the median burst took that many times its due time:" << all;

  // Each slice comes in a write of its own, which the terminal hands on in a
  // read of its own, or together with the next ones when the test is slow to
  // read: so the smaller reads are a slice each, give or take a carriage
  // return before a line feed and a bell left out.
  std::vector<std::size_t> sizes;
  for (const timed_burst& b : bursts)
    sizes.insert(sizes.end(), b.read_sizes.begin(), b.read_sizes.end());
  ASSERT_GE(sizes.size(), 100u) << "too few reads to tell a slice";
  std::sort(sizes.begin(), sizes.end());
  const figure small_read = in_bytes(sizes[sizes.size() / 10]);
  std::cout << "the median burst took " << median(lateness)
            << " times its due time; a tenth of the reads held at most " << small_read << all
            << "\n";
  const double slice = promised::slice_bytes;
  EXPECT_GE(small_read, in_bytes(static_cast<std::size_t>(0.75 * slice)));
  EXPECT_LE(small_read, in_bytes(static_cast<std::size_t>(1.25 * slice)));

  reach_the_pause(run);
  run.type("q");
  EXPECT_EQ(run.wait_for_exit(), process_status::exited(0));
}

}  // namespace
}  // namespace trevallion::e2e
