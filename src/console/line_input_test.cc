/*
 * Runs `line_input` over sources held in memory and checks the lines, the error and the wiping of
 * its buffer. `read_all` calls `read_line` until it returns nothing, and the table repeats this
 * for several chunk sizes, since a line's outcome must not depend on how reads cut it.
 * `watched_source` keeps a view of the reader's own buffer, which shows whether bytes were zeroed
 * as soon as they were taken and whether those read ahead were left alone.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "fake/fake_console.h"

namespace trevallion {
namespace {

using namespace std::string_literals;

constexpr std::size_t capacity = 139;

// `read_line` returns nothing both at the end of input and on a failure; `error` tells the two
// apart.
struct read_all_result {
  std::vector<std::string> lines;
  int error = 0;
};

read_all_result read_all(std::string input, std::size_t chunk_size, int error = 0) {
  string_source source(std::move(input), chunk_size, error);
  line_input input_lines(source);
  std::array<char, capacity> into{};
  read_all_result result;
  // Tests the optional, not the count: an empty line is a present 0 and the loop goes on, so
  // "\n\r\n\n" gives three lines.
  while (auto kept = input_lines.read_line(into)) {
    result.lines.emplace_back(into.data(), *kept);
    // Nothing of the line beyond what was kept, nor of any earlier line.
    EXPECT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(*kept), into.end(),
                            [](char c) { return c == '\0'; }))
        << "after line " << result.lines.size();
  }
  result.error = input_lines.error();
  return result;
}

struct line_case {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

void PrintTo(const line_case& c, std::ostream* out) { *out << c.name; }

const std::string x139(139, 'x');
// One short of `capacity`, so the "\r" of "\r\n" is copied into the last place. The length then
// drops from 139 to 138 and the tail from there on is blanked, "\r" included.
const std::string x138(138, 'x');

const line_case line_cases[] = {
    {"one_line", "abc\n", {"abc"}},
    {"crlf_ends_a_line", "abc\r\n", {"abc"}},
    {"only_the_last_cr_is_terminator", "abc\r\r\n", {"abc\r"}},
    {"cr_inside_a_line_is_kept", "a\rb\n", {"a\rb"}},
    {"empty_lines", "\n\r\n\n", {"", "", ""}},
    {"last_line_without_terminator", "abc\nlast", {"abc", "last"}},
    {"lone_cr_at_the_end_is_content", "abc\r", {"abc\r"}},
    {"no_input", "", {}},
    {"nul_bytes_are_content", "kwint\0x\n\0\n"s, {"kwint\0x"s, "\0"s}},
    {"line_of_exactly_139", x139 + "\n", {x139}},
    {"longer_line_is_one_line", x139 + "yz\nnext\n", {x139, "next"}},
    {"crlf_after_139", x139 + "\r\n", {x139}},
    {"crlf_after_138_blanks_the_kept_cr", x138 + "\r\n", {x138}},
    {"cr_beyond_the_kept_part_is_not_a_terminator", x139 + "\ry\n", {x139}},
    {"long_line_then_short_line",
     std::string(1 << 20, 'z') + "\nab\n",
     {std::string(capacity, 'z'), "ab"}},
};

class line_input_cases : public ::testing::TestWithParam<line_case> {};

// Every case is read with several chunk sizes, so that terminators, "\r\n"
// pairs and long lines also fall across the boundaries between reads.
TEST_P(line_input_cases, splits_lines_however_input_arrives) {
  const line_case& c = GetParam();
  // With 1, "\r" and "\n" come from different reads, so the reader must remember the last byte
  // across them. 140 cuts between the two after a line of 139. 65536 is the size of the reader's
  // buffer, which the line of 1 MiB exceeds many times over.
  for (std::size_t chunk_size : {1, 2, 7, 140, 65536}) {
    read_all_result got = read_all(c.input, chunk_size);
    EXPECT_EQ(got.lines, c.lines) << "chunk size " << chunk_size;
    EXPECT_EQ(got.error, 0) << "chunk size " << chunk_size;
  }
}

INSTANTIATE_TEST_SUITE_P(cases, line_input_cases, ::testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// "parti" is lost because the read after it fails; had input simply ended, it would have counted
// as a last line.
TEST(line_input, failed_read_ends_input_and_drops_a_partial_line) {
  read_all_result got = read_all("first\nparti", 4, EIO);
  EXPECT_EQ(got.lines, std::vector<std::string>{"first"});
  EXPECT_EQ(got.error, EIO);
}

// Input that remembers where it put what it handed over, so that a test can
// look at the reader's own buffer afterwards.
// Each read hands over the next of `reads`, whole.
class watched_source final : public byte_source {
 public:
  explicit watched_source(std::vector<std::string> reads) : reads_(std::move(reads)) {}
  read_result read(std::span<char> into) override {
    // A count of 0 with error 0 is the end of input.
    if (next_ == reads_.size()) return {};
    const std::string& input = reads_[next_++];
    // What does not fit is not offered again, so each entry of `reads` must fit the reader's
    // buffer.
    std::size_t count = std::min(into.size(), input.size());
    std::copy_n(input.begin(), count, into.begin());
    handed_over_ = into.first(count);
    return {count, 0};
  }
  /// What the last read handed over, as it stands in the reader's buffer now.
  std::string now_in_buffer() const { return {handed_over_.begin(), handed_over_.end()}; }

 private:
  std::vector<std::string> reads_;
  std::size_t next_ = 0;
  // Points into the buffer of the `line_input` that reads from here, so it may be looked at just
  // while that object lives. The buffer is never resized, which keeps the view valid between
  // reads.
  std::span<char> handed_over_;
};

TEST(line_input, wipes_what_it_has_taken_and_leaves_what_it_has_not) {
  watched_source source({"hunter2\r\nsecond\nk"});
  line_input input(source);
  std::array<char, capacity> into{};
  ASSERT_EQ(input.read_line(into), 7u);
  // "hunter2\r\n" is 9 bytes; "second\n" adds 7 to make 16 below, and "k" makes 17.
  EXPECT_EQ(source.now_in_buffer(), std::string(9, '\0') + "second\nk")
      << "the line and its terminator go as soon as the line is taken";
  ASSERT_EQ(input.read_line(into), 6u);
  EXPECT_EQ(source.now_in_buffer(), std::string(16, '\0') + "k");
  EXPECT_TRUE(input.skip_byte());
  EXPECT_EQ(source.now_in_buffer(), std::string(17, '\0')) << "the key of the pause too";
}

TEST(line_input, drop_buffered_wipes_the_lines_of_a_read_and_reads_on_from_the_next) {
  watched_source source({"x\nkwint\nab", "z\n"});
  line_input input(source);
  std::array<char, capacity> into{};
  ASSERT_EQ(input.read_line(into), 1u);
  // Drops "kwint\n" and also the unfinished "ab"; otherwise the last line would be "abz", not "z".
  input.drop_buffered();
  EXPECT_EQ(source.now_in_buffer(), std::string(10, '\0')) << "nothing typed ahead is left";
  ASSERT_EQ(input.read_line(into), 1u);
  EXPECT_EQ(std::string(into.data(), 1), "z");
  EXPECT_EQ(input.read_line(into), std::nullopt);
}

TEST(line_input, skip_byte_takes_one_byte_of_what_follows_a_line) {
  string_source source("kwint\nxyz\n");
  line_input input(source);
  std::array<char, capacity> into{};
  ASSERT_EQ(input.read_line(into), 5u);
  // Takes the "x" already buffered, so the next line starts at "yz".
  EXPECT_TRUE(input.skip_byte());
  ASSERT_EQ(input.read_line(into), 2u);
  EXPECT_EQ(std::string(into.data(), 2), "yz");
  EXPECT_FALSE(input.skip_byte());
  EXPECT_EQ(input.error(), 0);
}

}  // namespace
}  // namespace trevallion
