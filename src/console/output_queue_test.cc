/*
 * Checks when the queue calls its sink, with which bytes, and what stays in its storage
 * afterwards. recording_sink copies each call's bytes for comparison, while storage_sink keeps
 * only their address and size, to look at the queue's memory once the call is over. Queue and sink
 * are made anew for each case, so nothing carries over.
 */
#include "console/output_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace trevallion {
namespace {

struct recording_sink {
  std::vector<std::string> calls;
  // Copies the bytes, since the queue wipes its storage after the call and a kept view would see
  // the wiped bytes.
  void operator()(std::string_view bytes) { calls.emplace_back(bytes); }
};

TEST(output_queue, gathers_small_writes_until_flushed) {
  output_queue queue;
  recording_sink sink;
  queue.write("Login", sink);
  queue.write(": ", sink);
  EXPECT_TRUE(sink.calls.empty());
  queue.flush(sink);
  queue.flush(sink);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"Login: "});
}

TEST(output_queue, keeps_the_order_when_a_write_does_not_fit) {
  const std::size_t capacity = output_queue::capacity;
  // 65535 bytes: one more makes exactly 65536 and still fits, two more send the queued part out
  // first.
  const std::string almost_full(capacity - 1, 'a');
  const std::string large(capacity, 'b');
  struct fit_case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> calls;  // after a final flush
  };
  const fit_case cases[] = {
      {"fills_exactly", {almost_full, "c"}, {almost_full + "c"}},
      {"overflows_by_one", {almost_full, "cd"}, {almost_full, "cd"}},
      {"large_piece_goes_straight_out", {"x", large, "y"}, {"x", large, "y"}},
      {"large_piece_first", {large, "y"}, {large, "y"}},
  };
  for (const fit_case& c : cases) {
    output_queue queue;
    recording_sink sink;
    for (const std::string& w : c.writes) queue.write(w, sink);
    queue.flush(sink);
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

TEST(output_queue, sends_whole_lines_and_keeps_the_prompt) {
  struct lines_case {
    std::vector<std::string> writes;
    std::vector<std::string> calls;  // of flush_lines, then of flush
  };
  // clang-format off
  const lines_case cases[] = {
      {{"\n\nLogin incorrect.\n\n", "Login: "}, {"\n\nLogin incorrect.\n\n", "Login: "}},
      {{"Login: "}, {"Login: "}},
      {{"a\nb\n"}, {"a\nb\n"}},
      {{}, {}},
  };
  // clang-format on
  for (const lines_case& c : cases) {
    output_queue queue;
    recording_sink sink;
    for (const std::string& w : c.writes) queue.write(w, sink);
    // Without a line break this makes no call, so a lone "Login: " comes from the flush after it.
    queue.flush_lines(sink);
    queue.flush(sink);
    EXPECT_EQ(sink.calls, c.calls) << c.writes.size();
  }
}

// The queue's own copy of what went out is wiped: the echo of a line typed
// at the prompt passes through it.
struct storage_sink {
  const char* storage = nullptr;
  std::size_t size = 0;
  void operator()(std::string_view bytes) {
    // Still readable after the call: the constructor reserved the capacity, and clearing or
    // shrinking a vector frees nothing.
    storage = bytes.data();
    size = bytes.size();
  }
};

bool all_zero(const char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == '\0'; });
}

TEST(output_queue, wipes_what_it_has_sent) {
  output_queue queue;
  storage_sink sink;
  queue.write("Login: sw0rdfish", sink);
  queue.flush(sink);
  ASSERT_EQ(sink.size, 16u);
  EXPECT_TRUE(all_zero(sink.storage, sink.size)) << "after a flush";
  queue.write("Login: sw0rdfish\nLogin: ", sink);
  queue.flush_lines(sink);
  ASSERT_EQ(sink.size, 17u);
  // What is kept moved to the front; the rest of what went out is wiped.
  EXPECT_EQ(std::string_view(sink.storage, 7), "Login: ");
  // Of the 24 bytes queued, 17 went out and 7 were kept at the front, which leaves 17 - 7 = 10
  // sent positions to check.
  EXPECT_TRUE(all_zero(sink.storage + 7, 10)) << "after a flush of the lines";
}

}  // namespace
}  // namespace trevallion
