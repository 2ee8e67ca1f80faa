#include "console/posix/posix_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "console/noise_pictures.h"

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

// Every picture of code page 437 but ☺ (byte 0x01) and ▓ (0xB2).
std::vector<char16_t> font_without_two_pictures() {
  std::vector<char16_t> font;
  for (unsigned byte = 1; byte < 256; ++byte) {
    char16_t picture = cp437_picture(static_cast<unsigned char>(byte));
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

}  // namespace
}  // namespace trevallion
