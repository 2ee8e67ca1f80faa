#include "console/windows/stream_io.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace trevallion {
namespace {

constexpr std::size_t max_transfer = std::size_t{1} << 30;

DWORD transfer_size(std::size_t size) { return static_cast<DWORD>(std::min(size, max_transfer)); }

// Console reads share a 64 KB heap with every console call; a larger request
// fails rather than reads less. A longer typed line comes in several reads.
constexpr std::size_t max_console_read = std::size_t{16} * 1024;

constexpr char end_of_file_key = '\x1a';  // Ctrl-Z

bool means_reader_gone(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

}  // namespace

read_result handle_source::read(std::span<char> into) {
  DWORD got = 0;
  std::size_t wanted = from_console_ ? std::min(into.size(), max_console_read) : into.size();
  if (ReadFile(from_, into.data(), transfer_size(wanted), &got, nullptr)) {
    if (from_console_ && got > 0 && into[0] == end_of_file_key) return {0, 0};
    return {got, 0};
  }
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE) return {0, 0};  // the writer closed its end
  return {0, static_cast<int>(error)};
}

handle_output::handle_output(handle to) : to_(to) {}

void handle_output::write(std::string_view bytes) {
  queue_.write(bytes, [this](std::string_view out) { write_through(out); });
}

void handle_output::flush() {
  queue_.flush([this](std::string_view out) { write_through(out); });
}

void handle_output::write_through(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    DWORD put = 0;
    BOOL wrote = WriteFile(to_, bytes.data(), transfer_size(bytes.size()), &put, nullptr);
    if (!wrote || put == 0) {
      // A write that took nothing and named no fault would loop for ever.
      DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
      if (error_ == 0) error_ = static_cast<int>(error);
      broken_ = means_reader_gone(error);
      return;
    }
    bytes.remove_prefix(put);
  }
}

bool is_console(handle h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::string system_error_text(int error) {
  std::array<char, 512> text{};
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              static_cast<DWORD>(error), 0, text.data(),
                              static_cast<DWORD>(text.size()), nullptr);
  std::string_view said(text.data(), size);
  while (!said.empty() &&
         (said.back() == '\r' || said.back() == '\n' || said.back() == ' ' || said.back() == '.'))
    said.remove_suffix(1);
  if (said.empty()) return "error " + std::to_string(error);
  return std::string(said.substr(0, said.find_first_of("\r\n")));
}

}  // namespace trevallion
