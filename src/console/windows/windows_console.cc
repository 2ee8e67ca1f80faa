#include "console/windows/windows_console.h"

#include <windows.h>

#include "console/noise_pace.h"
#include "console/noise_pictures.h"
#include "console/shell_texts.h"
#include "console/windows/key_mode.h"

namespace trevallion {
namespace {

std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The screen's texts are ASCII, the same in every code page.
void widen(std::string_view text, std::wstring& into) {
  into.clear();
  for (char c : text) into.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

}  // namespace

windows_streams standard_windows_streams() {
  windows_streams streams;
  streams.input = GetStdHandle(STD_INPUT_HANDLE);
  streams.output = GetStdHandle(STD_OUTPUT_HANDLE);
  streams.error = GetStdHandle(STD_ERROR_HANDLE);
  streams.input_is_console = is_console(streams.input);
  streams.output_is_console = is_console(streams.output);
  return streams;
}

windows_console::windows_console(windows_streams streams)
    : streams_(streams),
      output_(streams.output),
      source_(streams.input, streams.input_is_console),
      input_(source_) {}

void windows_console::write_text(std::string_view text) {
  if (!streams_.output_is_console) {
    output_.write(text);
    return;
  }
  widen(text, wide_);
  write_to_window(wide_);
}

void windows_console::write_to_window(std::wstring_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    BOOL wrote =
        WriteConsoleW(streams_.output, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    if (!wrote || put == 0) {
      DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
      if (window_error_ == 0) window_error_ = static_cast<int>(error);
      return;
    }
    text.remove_prefix(put);
  }
}

void windows_console::write_noise(std::span<const unsigned char> noise) {
  if (streams_.output_is_console)
    show_paced(noise);
  else
    output_.write(as_chars(noise));
}

void windows_console::show_paced(std::span<const unsigned char> noise) {
  bool rung = false;
  auto show = [this, &rung](std::span<const unsigned char> slice) {
    wide_.clear();
    for (unsigned char byte : slice) wide_.push_back(static_cast<wchar_t>(shown_noise_char(byte)));
    keep_first_bell(wide_, rung);
    write_to_window(wide_);
  };
  trevallion::show_paced(noise, {.show = show});
}

void windows_console::clear_screen() {
  if (streams_.output_is_console)
    clear_window();
  else
    output_.write(shell_texts::clear_sequence);
}

// Blanks the whole buffer, scrollback included, in the colours in use, and
// puts the cursor home, which scrolls the window back to the top.
void windows_console::clear_window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(streams_.output, &info)) {
    if (window_error_ == 0) window_error_ = static_cast<int>(GetLastError());
    return;
  }
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home{0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterW(streams_.output, L' ', cells, home, &done);
  FillConsoleOutputAttribute(streams_.output, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(streams_.output, home);
}

// A console window has no Ctrl-Z stop: its screen is never shown again.
void windows_console::pause(std::string_view /*on_screen*/) {
  write_text(shell_texts::pause_prompt);
  wait_for_key();
  write_text(shell_texts::pause_end);
}

void windows_console::wait_for_key() {
  output_.flush();
  if (!streams_.input_is_console) {
    if (!input_.skip_byte() && input_.error() != 0) note_input_fault(input_.error());
    return;
  }
  console_key_mode keys(streams_.input);
  if (int error = wait_for_console_key(streams_.input); error != 0) note_input_fault(error);
}

std::optional<std::size_t> windows_console::read_line(std::span<char> into,
                                                      std::string_view /*on_screen*/) {
  output_.flush();
  // Nobody reads the output any more: ends here, as SIGPIPE ends it on POSIX.
  if (output_.broken()) return std::nullopt;
  std::optional<std::size_t> kept = input_.read_line(into);
  if (!kept && input_.error() != 0) note_input_fault(input_.error());
  return kept;
}

int windows_console::finish() {
  output_.flush();
  return faults_.finish(output_error(), system_error_text, [this](std::string_view line) {
    // Nothing is left to do with a failure to report a failure.
    DWORD put = 0;
    WriteFile(streams_.error, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  });
}

int windows_console::output_error() const {
  return output_.error() != 0 ? output_.error() : window_error_;
}

void windows_console::note_input_fault(int error) {
  faults_.note_input_after_output(output_error(), error);
}

}  // namespace trevallion
