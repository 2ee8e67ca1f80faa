/*
 * Runs handle_source and handle_output against real anonymous pipes, so the bytes pass through
 * ReadFile and WriteFile. Each test holds both ends in one thread: it fills or closes one end
 * first, then looks at what the other end gives. What is written must therefore fit in the pipe's
 * buffer, or the write would wait for a read that comes later. Console input is imitated by the
 * from_console flag alone.
 */
#include "console/windows/stream_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <string>
#include <string_view>

namespace trevallion {
namespace {

// An anonymous pipe whose ends close with it.
class pipe_pair {
 public:
  // Asks for a buffer of 1,048,576 bytes, well above the 200,010 that the largest test writes
  // before anything is read.
  pipe_pair() { EXPECT_TRUE(CreatePipe(&read_end_, &write_end_, nullptr, 1 << 20)); }
  ~pipe_pair() {
    close_read_end();
    close_write_end();
  }
  // A copy would close the same two handles a second time.
  pipe_pair(const pipe_pair&) = delete;
  pipe_pair& operator=(const pipe_pair&) = delete;

  handle read_end() const { return read_end_; }
  handle write_end() const { return write_end_; }
  void close_read_end() { close(read_end_); }
  void close_write_end() { close(write_end_); }

  void put(std::string_view bytes) {
    DWORD put = 0;
    // A failed ASSERT returns from put() only; the test that called it goes on.
    ASSERT_TRUE(
        WriteFile(write_end_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    ASSERT_EQ(put, bytes.size());
  }

  // The write end has to be closed first: with it open, ReadFile would wait on the emptied pipe
  // instead of failing, and the loop would not end. Flush the output before this call.
  std::string take_all() {
    close_write_end();
    std::string all;
    std::array<char, 4096> chunk{};
    DWORD got = 0;
    while (ReadFile(read_end_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
           got > 0)
      all.append(chunk.data(), got);
    return all;
  }

 private:
  // Takes the handle by reference and nulls it, so the destructor can follow an earlier close
  // without closing twice.
  static void close(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

std::string read_once(handle_source& source) {
  std::array<char, 64> into{};
  read_result got = source.read(into);
  EXPECT_EQ(got.error, 0);
  return std::string(into.data(), got.count);
}

TEST(handle_source, hands_bytes_over_unchanged) {
  pipe_pair pipe;
  // The length is given because the literal holds a zero byte, where a plain C string would stop.
  pipe.put(std::string("a\r\nb\x1a\0\xff", 7));
  handle_source source(pipe.read_end(), false);
  EXPECT_EQ(read_once(source), std::string("a\r\nb\x1a\0\xff", 7));
}

TEST(handle_source, ends_when_the_writer_has_gone) {
  pipe_pair pipe;
  pipe.close_write_end();
  handle_source source(pipe.read_end(), false);
  std::array<char, 8> into{};
  read_result got = source.read(into);
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.error, 0);
}

// A console hands over one typed line a read; a pipe stands in for it.
TEST(handle_source, ends_at_a_console_line_that_starts_with_ctrl_z) {
  struct ctrl_z_case {
    const char* typed;
    bool from_console;
    std::size_t count;
  };
  // The third case counts 5 because Ctrl-Z is not the line's first byte; the last counts 3 because
  // the flag is off.
  const ctrl_z_case cases[] = {
      {"\x1a\r\n", true, 0},
      {"\x1a", true, 0},
      {"ab\x1a\r\n", true, 5},
      {"\x1a\r\n", false, 3},
  };
  for (const ctrl_z_case& c : cases) {
    pipe_pair pipe;
    pipe.put(c.typed);
    handle_source source(pipe.read_end(), c.from_console);
    EXPECT_EQ(read_once(source).size(), c.count) << c.typed << " " << c.from_console;
  }
}

TEST(handle_source, reports_an_unreadable_handle) {
  handle_source source(INVALID_HANDLE_VALUE, false);
  std::array<char, 8> into{};
  read_result got = source.read(into);
  EXPECT_EQ(got.count, 0u);
  EXPECT_NE(got.error, 0);
}

TEST(handle_output, writes_every_byte_in_order) {
  pipe_pair pipe;
  handle_output output(pipe.write_end());
  std::string big(200000, 'x');
  output.write("first\n");
  output.write(big);
  output.write(std::string("\r\n\x1a\0", 4));
  output.flush();
  EXPECT_EQ(output.error(), 0);
  EXPECT_EQ(pipe.take_all(), "first\n" + big + std::string("\r\n\x1a\0", 4));
}

TEST(handle_output, knows_when_the_reader_has_gone) {
  pipe_pair pipe;
  pipe.close_read_end();
  handle_output output(pipe.write_end());
  output.write("lost");
  // Text this short may still be queued, and the failure shows only once WriteFile is called.
  output.flush();
  EXPECT_TRUE(output.broken());
  EXPECT_NE(output.error(), 0);
}

TEST(system_error_text, is_one_line_without_a_full_stop) {
  // The wording comes from the system, so only its shape is checked.
  std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
}

TEST(is_console, is_false_for_pipes_and_nothing) {
  pipe_pair pipe;
  EXPECT_FALSE(is_console(pipe.read_end()));
  EXPECT_FALSE(is_console(pipe.write_end()));
  EXPECT_FALSE(is_console(nullptr));
  EXPECT_FALSE(is_console(INVALID_HANDLE_VALUE));
}

}  // namespace
}  // namespace trevallion
