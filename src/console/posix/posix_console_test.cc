#include "console/posix/posix_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/noise_pictures.h"
#include "e2e/cp437.h"

namespace trevallion {
namespace {

// What a console on `streams`, its output into a pipe, writes for `noise`.
std::string written_for(console_streams streams, std::vector<unsigned char> noise) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  streams.output_fd = out[1];
  {
    posix_console console(std::move(streams));
    console.write_noise(noise);
    console.finish();
  }
  close(out[1]);
  std::string written;
  std::array<char, 256> chunk{};
  for (ssize_t got; (got = read(out[0], chunk.data(), chunk.size())) > 0;)
    written.append(chunk.data(), static_cast<std::size_t>(got));
  close(out[0]);
  return written;
}

// The one code point of the UTF-8 of a character of the Basic Multilingual
// Plane.
char16_t code_point_of(std::string_view utf8) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (utf8.size() == 1) return byte(0);
  if (utf8.size() == 2) return static_cast<char16_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
  return static_cast<char16_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
}

// Every picture of code page 437 but ☺ (byte 0x01) and ▓ (0xB2).
std::vector<char16_t> font_without_two_pictures() {
  std::vector<char16_t> font;
  for (unsigned byte = 1; byte < 256; ++byte) {
    char16_t picture = code_point_of(e2e::cp437_as_utf8(static_cast<unsigned char>(byte)));
    if (picture != u'☺' && picture != u'▓') font.push_back(picture);
  }
  return font;
}

// The font the console was given decides how the noise is written: where it
// lacks a picture, the picture's ASCII look-alike goes out instead.
TEST(posix_console, writes_noise_in_the_pictures_its_font_can_draw) {
  struct font_case {
    const char* name;
    std::optional<std::vector<char16_t>> font;
    std::string written;
  };
  const font_case cases[] = {
      {"font_lacks_two", font_without_two_pictures(), "o☻#a"},
      {"font_unknown", std::nullopt, "☺☻▓a"},
  };
  for (const font_case& c : cases) {
    console_streams streams;
    streams.noise = noise_style::utf8;
    streams.font_code_points = c.font;
    EXPECT_EQ(written_for(std::move(streams), {0x01, 0x02, 0xB2, 'a'}), c.written) << c.name;
  }
}

// Whether process `pid` waits in a write() now, as /proc says.
bool waits_in_a_write(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(call >> number) && number == SYS_write;
}

// Reads what `fd` has until `text` has come, for 10 s at most.
bool read_until(int fd, std::string_view text) {
  std::string got;
  std::array<char, 256> chunk{};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) != 1) continue;
    ssize_t size = read(fd, chunk.data(), chunk.size());
    if (size <= 0) return false;
    got.append(chunk.data(), static_cast<std::size_t>(size));
  }
  return true;
}

// The screen, written to a terminal whose output is held (Ctrl-S), cannot be
// seen: what is typed meanwhile is dropped once it has come through. The
// prompt goes out after that, so that what is typed once it shows is read.
TEST(posix_console, reads_only_what_is_typed_once_the_prompt_is_out) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(write(master, "\x13", 1), 1);  // Ctrl-S: the terminal's output stops
  pollfd writable{terminal, POLLOUT, 0};
  for (int tries = 0; poll(&writable, 1, 0) == 1 && tries < 10000; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(poll(&writable, 1, 0), 0) << "the output was not held";
  int line_read[2];
  ASSERT_EQ(pipe(line_read), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    console_streams streams;
    streams.input_fd = terminal;
    streams.output_fd = terminal;
    streams.input_is_terminal = true;
    streams.screen = screen_control::full;
    streams.noise = noise_style::utf8;
    posix_console console(std::move(streams));
    std::array<char, 16> line{};
    console.clear_screen();
    console.write_text("\n\nLogin incorrect.\n\nLogin: ");
    std::optional<std::size_t> kept = console.read_line(line, "\n\nLogin incorrect.\n\nLogin: ");
    if (kept) [[maybe_unused]]
      ssize_t put = write(line_read[1], line.data(), *kept);
    _exit(0);
  }
  close(line_read[1]);
  for (int tries = 0; !waits_in_a_write(child) && tries < 10000; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(waits_in_a_write(child));
  ASSERT_EQ(write(master, "late\r", 5), 5);
  ASSERT_EQ(write(master, "\x11", 1), 1);  // Ctrl-Q: the output goes on
  EXPECT_TRUE(read_until(master, "Login: "));
  ASSERT_EQ(write(master, "ok\r", 3), 3);
  pollfd answer{line_read[0], POLLIN, 0};
  if (poll(&answer, 1, 10'000) != 1) kill(child, SIGKILL);  // it waits for a line still
  std::string line;
  std::array<char, 16> chunk{};
  for (ssize_t got; (got = read(line_read[0], chunk.data(), chunk.size())) > 0;)
    line.append(chunk.data(), static_cast<std::size_t>(got));
  EXPECT_EQ(line, "ok");
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {master, terminal, line_read[0]}) close(fd);
}

}  // namespace
}  // namespace trevallion
