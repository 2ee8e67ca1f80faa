#include "model/login_model.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_console.h"
#include "login/login_screen.h"
#include "model/promised_words.h"
#include "noise/noise.h"
#include "promised_texts.h"

namespace trevallion {
namespace {

// The promise, in the words tests/promised_texts.h states once.
constexpr std::size_t kept_line_size = 139;
constexpr std::string_view exit_keyword = promised::exit_keyword;
constexpr std::string_view screen_keyword = promised::screen_keyword;
const std::string banner = promised_layout::banner();
const std::string prompt = promised_layout::prompt();
const std::string refusal = promised_layout::refusal();
const std::string farewell =
    joined({promised_layout::farewell(), promised_layout::title(), promised_layout::credits()});

// The generator the noise comes from: the C runtime's linear congruential
// one at its start-up seed, s' = 214013 s + 2531011 mod 2^32, value
// (s' >> 16) & 0x7FFF; a burst's count is value mod 50000.
class plain_generator {
 public:
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  // `count` draws at once, by squaring the step: a burst's bytes are
  // checked by the fake console, only how many there were matters here.
  void skip(std::uint32_t count) {
    std::uint32_t multiplier = 214013u, increment = 2531011u;
    std::uint32_t total_multiplier = 1, total_increment = 0;
    for (; count != 0; count >>= 1) {
      if ((count & 1u) != 0) {
        total_multiplier *= multiplier;
        total_increment = total_increment * multiplier + increment;
      }
      increment = increment * multiplier + increment;
      multiplier *= multiplier;
    }
    state_ = state_ * total_multiplier + total_increment;
  }

 private:
  std::uint32_t state_ = 1;
};

// The lines typed, as the loop should be handed them: split at "\n", a "\r"
// just before it dropped, a last line without "\n" kept when it is not empty
// and input ends there rather than fails, each cut to its first 139 bytes.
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

// What a session should look like: the transcript in one piece per line
// read (the first piece is the start), and the screen each wait is handed.
struct expected_session {
  std::vector<std::string> lines;
  std::vector<std::string> pieces;
  std::vector<std::string> screens;
  bool paused = false;
};

expected_session expect(std::string_view input, bool input_fails) {
  expected_session want;
  want.lines = typed_lines(input, input_fails);
  plain_generator values;
  std::string screen = banner + prompt;
  want.pieces.push_back("<clear>" + screen);
  for (std::size_t i = 0; i < want.lines.size(); ++i) {
    const std::string& line = want.lines[i];
    want.screens.push_back(screen);
    int count = values.next() % 50000;
    if (line == exit_keyword) {
      screen += std::string(exit_keyword) + "\n" + farewell;
      want.screens.push_back(screen);
      want.pieces.push_back(farewell + "<pause>");
      want.lines.resize(i + 1);
      want.paused = true;
      return want;
    }
    if (line == screen_keyword) {
      screen = banner + prompt;
      want.pieces.push_back("<clear>" + screen);
      continue;
    }
    values.skip(static_cast<std::uint32_t>(count));
    screen = refusal + prompt;
    want.pieces.push_back("<noise " + std::to_string(count) + "><clear>" + screen);
  }
  // The read that finds the input's end or failure.
  want.screens.push_back(screen);
  return want;
}

// Whether input that fails at its end fails a read of the run: the one for
// a line after the last, or the pause's key after the exit keyword, which
// takes the byte after its line.
bool a_read_fails(std::string_view input, const expected_session& want) {
  if (!want.paused) return true;
  std::size_t consumed = 0;
  for (std::size_t i = 0; i < want.lines.size(); ++i) {
    consumed = input.find('\n', consumed);
    if (consumed == std::string_view::npos) return true;
    ++consumed;
  }
  return consumed == input.size();
}

// Bytes as a C string literal would show them, cut to `most` of them.
std::string shown(std::string_view bytes, std::size_t most = 400) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      constexpr std::string_view hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (bytes.size() > most) out += "...";
  return out + "\"";
}

std::string at_line(const expected_session& want, std::size_t line) {
  if (line == 0) return "at the start";
  return "after line " + std::to_string(line) + " " + shown(want.lines[line - 1]);
}

// The console's record is read in the promised words: the words themselves
// are checked once, by login_texts.are_the_promised_ones.
std::optional<std::string> compare(const fake_console& console, const expected_session& want) {
  const std::string promised_transcript = in_promised_words(console.transcript);
  std::string_view transcript = promised_transcript;
  for (std::size_t i = 0; i < want.pieces.size(); ++i) {
    if (!transcript.starts_with(want.pieces[i]))
      return at_line(want, i) + ": expected " + shown(want.pieces[i]) + ", the console saw " +
             shown(transcript.substr(0, want.pieces[i].size() + 40));
    transcript.remove_prefix(want.pieces[i].size());
  }
  if (transcript != "<finish>")
    return "after the last line: expected \"<finish>\", the console saw " + shown(transcript);
  if (console.lines_read != want.lines)
    return "the lines read are not the lines typed: " + std::to_string(console.lines_read.size()) +
           " read, " + std::to_string(want.lines.size()) + " typed";
  for (std::size_t i = 0; i < want.screens.size() && i < console.screens_handed.size(); ++i)
    if (in_promised_words(console.screens_handed[i]) != want.screens[i])
      return "wait " + std::to_string(i + 1) + " (" + at_line(want, i) + ") was handed " +
             shown(in_promised_words(console.screens_handed[i])) + " to draw again, not " +
             shown(want.screens[i]);
  if (console.screens_handed.size() != want.screens.size())
    return std::to_string(console.screens_handed.size()) + " waits, not " +
           std::to_string(want.screens.size());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_login_session(std::span<const std::uint8_t> session) {
  if (session.empty()) return std::nullopt;
  std::size_t chunk_size = session[0] % 16 + 1;
  bool input_fails = (session[0] & 0x10) != 0;
  std::string input(reinterpret_cast<const char*>(session.data() + 1), session.size() - 1);

  fake_console console(input, chunk_size, input_fails ? EIO : 0);
  // Checked and counted as they come; keeping every burst would cost more
  // than the run itself.
  console.keep_noise = false;
  noise_source noise;
  int status = run_login_screen(console, noise);

  expected_session want = expect(input, input_fails);
  std::optional<std::string> fault = compare(console, want);
  if (!fault && console.noise_out_of_range) fault = "a noise byte was 0 or 255";
  if (!fault && console.line_outlived_its_read)
    fault = "a line was still in memory when the screen answered it";
  int expected_status = input_fails && a_read_fails(input, want) ? 1 : 0;
  if (!fault && status != expected_status)
    fault = "status " + std::to_string(status) + ", not " + std::to_string(expected_status);
  if (!fault) return std::nullopt;
  return *fault + "\ninput (" + std::to_string(chunk_size) + " bytes a read, " +
         (input_fails ? "then failing" : "then ending") + "): " + shown(input) +
         "\ntranscript: " + shown(console.transcript, 2000);
}

}  // namespace trevallion
