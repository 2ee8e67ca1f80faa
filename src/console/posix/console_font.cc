#include "console/posix/console_font.h"

#ifdef __linux__
#include <sys/ioctl.h>

#include <cerrno>
#endif

namespace trevallion {

#ifdef __linux__

std::vector<char16_t> code_points_of(std::span<const unipair> entries) {
  std::vector<char16_t> code_points;
  code_points.reserve(entries.size());
  for (const unipair& entry : entries) code_points.push_back(static_cast<char16_t>(entry.unicode));
  return code_points;
}

std::optional<std::vector<char16_t>> console_font_code_points(int fd) {
  return console_font_code_points(
      [fd](unimapdesc& map) { return ioctl(fd, GIO_UNIMAP, &map) == 0 ? 0 : errno; });
}

std::optional<std::vector<char16_t>> console_font_code_points(const unimap_question& ask) {
  // Asked with no room, the console gives its count; asked again with that
  // room, the entries. Another program may load a font in between: retry.
  unimapdesc map{0, nullptr};
  std::vector<unipair> entries;
  for (int tries = 0; tries < 3; ++tries) {
    map.entries = entries.data();
    map.entry_ct = static_cast<unsigned short>(entries.size());
    int error = ask(map);
    if (error == 0) {
      if (map.entry_ct == 0) return std::nullopt;  // no map: nothing known
      return code_points_of(std::span(entries).first(map.entry_ct));
    }
    if (error != ENOMEM) return std::nullopt;
    entries.resize(map.entry_ct);
  }
  return std::nullopt;
}

#else

std::optional<std::vector<char16_t>> console_font_code_points(int) { return std::nullopt; }

#endif

}  // namespace trevallion
