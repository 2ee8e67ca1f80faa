#include "console/posix/stream_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace trevallion {
namespace {

using namespace std::chrono_literals;

// The processor time the calling thread has used so far.
std::chrono::nanoseconds thread_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

constexpr std::size_t page = 4096;
// A page each time the other end takes its turn, 24 times over: 1.15 s at
// least, which a thread that tried again at once would spend on the
// processor; one that waits for the pipe spends a few milliseconds.
constexpr int turns = 24;
constexpr auto turn = 50ms;
constexpr auto held_up_at_least = (turns - 1) * turn;
constexpr auto processor_time_bound = 100ms;

struct pipe_ends {
  int read = -1, write = -1;
  pipe_ends() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read = ends[0];
    write = ends[1];
    // One page of room, so that each turn of the slow end makes room for
    // (or brings) one page.
    EXPECT_EQ(fcntl(write, F_SETPIPE_SZ, page), static_cast<int>(page));
  }
  ~pipe_ends() {
    for (int fd : {read, write})
      if (fd >= 0) close(fd);
  }
  pipe_ends(const pipe_ends&) = delete;
  pipe_ends& operator=(const pipe_ends&) = delete;
};

std::string some_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// Left in non-blocking mode by whoever shares it, the pipe fails a write
// with EAGAIN while the reader is slow: the writer waits for room.
TEST(fd_output, waits_for_a_slow_reader_without_spinning) {
  pipe_ends pipe;
  ASSERT_EQ(fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
  const std::string sent = some_bytes(turns * page);
  std::string received;
  std::thread reader([&] {
    std::array<char, page> chunk{};
    for (;;) {
      std::this_thread::sleep_for(turn);
      ssize_t got = read(pipe.read, chunk.data(), chunk.size());
      if (got <= 0) return;
      received.append(chunk.data(), static_cast<std::size_t>(got));
    }
  });
  auto started = std::chrono::steady_clock::now();
  auto processor_before = thread_time();
  fd_output out(pipe.write);
  out.write(sent);
  out.flush();
  auto used = thread_time() - processor_before;
  auto took = std::chrono::steady_clock::now() - started;
  close(std::exchange(pipe.write, -1));
  reader.join();
  EXPECT_EQ(out.error(), 0);
  EXPECT_EQ(received, sent);
  ASSERT_GE(took, held_up_at_least) << "the reader did not hold the writer up";
  EXPECT_LT(used, processor_time_bound)
      << std::chrono::duration_cast<std::chrono::milliseconds>(used).count() << " ms";
}

// The same for a reader of a non-blocking pipe whose writer is slow.
TEST(read_some, waits_for_a_slow_writer_without_spinning) {
  pipe_ends pipe;
  ASSERT_EQ(fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
  const std::string sent = some_bytes(turns * page);
  std::thread writer([&] {
    // Closed however the writes went, so that the reader sees the end.
    for (std::size_t at = 0; at < sent.size(); at += page) {
      std::this_thread::sleep_for(turn);
      if (write(pipe.write, sent.data() + at, page) != static_cast<ssize_t>(page)) {
        ADD_FAILURE() << "a write to the pipe fell short";
        break;
      }
    }
    close(std::exchange(pipe.write, -1));
  });
  auto started = std::chrono::steady_clock::now();
  auto processor_before = thread_time();
  std::string received;
  std::array<char, page> chunk{};
  for (;;) {
    read_result got = read_some(pipe.read, chunk);
    ASSERT_EQ(got.error, 0);
    if (got.count == 0) break;
    received.append(chunk.data(), got.count);
  }
  auto used = thread_time() - processor_before;
  auto took = std::chrono::steady_clock::now() - started;
  writer.join();
  EXPECT_EQ(received, sent);
  ASSERT_GE(took, held_up_at_least) << "the writer did not hold the reader up";
  EXPECT_LT(used, processor_time_bound)
      << std::chrono::duration_cast<std::chrono::milliseconds>(used).count() << " ms";
}

}  // namespace
}  // namespace trevallion
