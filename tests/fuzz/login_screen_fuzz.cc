// Drives the whole login screen with arbitrary input and checks what must
// hold for every input: each line read gets exactly one answer, each answer
// is one of the three screens, only a line that is exactly the exit keyword
// ends the run, and the lines handed over are the input's own lines.
//
// The first byte picks how many bytes each read hands over, so that lines
// and "\r\n" pairs are split across reads, and whether input ends or fails
// after the last byte; the rest is the typed input.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake/fake_console.h"
#include "login/login_screen.h"
#include "noise/noise.h"

namespace {

using namespace std::string_view_literals;

constexpr std::size_t kept_line_size = 139;
constexpr std::string_view exit_keyword = "kwint";
constexpr std::string_view screen_keyword = "cls";

constexpr std::string_view first_screen =
    "<clear>\n Red Hat Linux 7.2\n Kernel 2.4.3 compiled on Nov 23rd 2001\n";
constexpr std::string_view prompt = "\n\nLogin: ";
constexpr std::string_view refused_after_noise = "<clear>\n\nLogin incorrect.";
constexpr std::string_view farewell =
    "\nExiting...\nTrevallion\n\n Made by the Trevallion developers\n"
    " https://trevallion.example/\n<pause>";
constexpr std::string_view end = "<finish>";

enum class answer { refusal, first_screen, farewell };

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "login screen fault: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

/// The lines a user typed into `input`, as the screen should be handed
/// them: split at "\n", a "\r" just before it dropped, a last line without
/// "\n" kept when it is not empty and input ends rather than fails there,
/// each cut to its first 139 bytes.
std::vector<std::string> typed_lines(std::string_view input, bool input_fails) {
  std::vector<std::string> lines;
  while (!input.empty()) {
    std::size_t end_of_line = input.find('\n');
    std::string_view line = input.substr(0, end_of_line);
    if (end_of_line == std::string_view::npos) {
      if (input_fails) break;
      input = {};
    } else {
      input.remove_prefix(end_of_line + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    lines.emplace_back(line.substr(0, kept_line_size));
  }
  return lines;
}

answer expected_answer(std::string_view line) {
  if (line == exit_keyword) return answer::farewell;
  if (line == screen_keyword) return answer::first_screen;
  return answer::refusal;
}

bool take(std::string_view& from, std::string_view prefix) {
  if (!from.starts_with(prefix)) return false;
  from.remove_prefix(prefix.size());
  return true;
}

/// Takes "<noise N>" off the front of `from`, with N below the bound.
bool take_noise(std::string_view& from, long& count) {
  if (!take(from, "<noise "sv)) return false;
  std::size_t close = from.find('>');
  if (close == std::string_view::npos || close == 0 || close > 5) return false;
  count = 0;
  for (char digit : from.substr(0, close)) {
    if (digit < '0' || digit > '9') return false;
    count = count * 10 + (digit - '0');
  }
  from.remove_prefix(close + 1);
  return count < trevallion::noise_source::count_bound;
}

/// Whether input that fails at its end fails a read of the run: the one for
/// a line after the last, or the pause's key after the exit keyword.
bool a_read_fails(std::string_view input, const std::vector<std::string>& lines_read) {
  if (lines_read.empty() || lines_read.back() != exit_keyword) return true;
  // The exit keyword's line was read; the pause takes the byte after it.
  std::size_t consumed = 0;
  for (const std::string& line : lines_read) {
    (void)line;
    consumed = input.find('\n', consumed);
    if (consumed == std::string_view::npos) return true;
    ++consumed;
  }
  return consumed == input.size();
}

/// Reads one answer off the front of the transcript after a line was read.
answer take_answer(std::string_view& transcript, long& noise_bytes) {
  long count = 0;
  if (take_noise(transcript, count)) {
    check(take(transcript, refused_after_noise), "noise not followed by the refusal");
    noise_bytes += count;
    return answer::refusal;
  }
  if (take(transcript, first_screen)) return answer::first_screen;
  if (take(transcript, farewell)) return answer::farewell;
  fail("an answer that is none of the three screens");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk_size = data[0] % 16 + 1;
  bool input_fails = (data[0] & 0x10) != 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  trevallion::fake_console console(input, chunk_size, input_fails ? EIO : 0);
  // Checked and counted as they come; keeping every burst would cost more
  // than the run itself.
  console.keep_noise = false;
  trevallion::noise_source noise;
  int status = trevallion::run_login_screen(console, noise);

  // The lines up to the exit keyword are read, and no further.
  std::vector<std::string> expected = typed_lines(input, input_fails);
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (expected[i] == exit_keyword) expected.resize(i + 1);
  check(console.lines_read == expected, "the lines read are not the lines typed");

  std::string_view transcript = console.transcript;
  check(take(transcript, first_screen) && take(transcript, prompt), "no first screen");
  long noise_bytes = 0;
  for (const std::string& line : console.lines_read) {
    answer got = take_answer(transcript, noise_bytes);
    check(got == expected_answer(line), "a line got the wrong answer");
    if (got != answer::farewell) check(take(transcript, prompt), "no prompt after an answer");
  }
  check(transcript == end, "output after the last answer");

  check(static_cast<long>(console.noise_bytes) == noise_bytes, "noise bytes not as counted");
  check(!console.noise_out_of_range, "noise byte 0 or 255");
  check(!console.line_outlived_its_read, "a line still in memory when the screen answered it");
  int expected_status = input_fails && a_read_fails(input, console.lines_read) ? 1 : 0;
  check(status == expected_status, "the status does not tell whether a read failed");
  return 0;
}
