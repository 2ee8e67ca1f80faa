// Runs inside the test machine and answers the host's questions about a
// Linux virtual console, one line of hexadecimal or numbers each:
//
//   vt_probe screen N      the cells of /dev/vcsaN and /dev/vcsuN
//   vt_probe unimap TTY    the font's Unicode map: code point and glyph pairs
//   vt_probe termios TTY   the terminal's settings
//   vt_probe pending TTY   how many typed bytes wait to be read
//   vt_probe keys TTY      what the keyboard sends within about a second
//   vt_probe chvt N        brings virtual console N to the front
//   vt_probe queued TTY    how many written bytes the terminal still holds
//   vt_probe drain TTY     writes a second's worth of bytes at 9600 baud,
//                          then says how many the terminal still held and
//                          how long tcdrain waited for them to go out
//
// It is built statically, so that the machine needs no library for it.

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The probe runs alone in its own process, one thread.
const char* error_text(int error) { return std::strerror(error); }  // NOLINT(concurrency-mt-unsafe)

int open_or_die(const char* path, int flags) {
  int fd = open(path, flags | O_NOCTTY);
  if (fd < 0) {
    std::printf("error %s: %s\n", path, error_text(errno));
    _exit(1);
  }
  return fd;
}

std::string hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<const unsigned char*>(data)[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::vector<unsigned char> read_all(const char* path) {
  int fd = open_or_die(path, O_RDONLY);
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  close(fd);
  return bytes;
}

// The two files are read one after the other, and a burst may draw between
// the reads: the code points are taken only between two equal readings of
// the glyphs, so that the two belong to one moment.
void screen(const std::string& number) {
  std::string glyphs_file = "/dev/vcsa" + number, code_points_file = "/dev/vcsu" + number;
  std::vector<unsigned char> attributes = read_all(glyphs_file.c_str());
  std::vector<unsigned char> code_points;
  for (int tries = 0; tries < 1000; ++tries) {
    code_points = read_all(code_points_file.c_str());
    std::vector<unsigned char> again = read_all(glyphs_file.c_str());
    if (again == attributes) break;
    attributes = std::move(again);
  }
  std::printf("vcsa %s\nvcsu %s\n", hex(attributes.data(), attributes.size()).c_str(),
              hex(code_points.data(), code_points.size()).c_str());
}

void unimap(const char* tty) {
  int fd = open_or_die(tty, O_RDWR);
  unimapdesc map{0, nullptr};
  std::vector<unipair> entries;
  while (ioctl(fd, GIO_UNIMAP, &map) != 0) {
    if (errno != ENOMEM) {
      std::printf("error GIO_UNIMAP: %s\n", error_text(errno));
      return;
    }
    entries.resize(map.entry_ct);
    map.entries = entries.data();
  }
  std::printf("unimap");
  for (unsigned i = 0; i < map.entry_ct; ++i)
    std::printf(" %x:%x", entries[i].unicode, entries[i].fontpos);
  std::printf("\n");
}

void settings(const char* tty) {
  int fd = open_or_die(tty, O_RDWR);
  termios now{};
  tcgetattr(fd, &now);
  std::printf("termios %s\n", hex(&now, sizeof now).c_str());
}

void pending(const char* tty) {
  int fd = open_or_die(tty, O_RDWR);
  termios now{};
  tcgetattr(fd, &now);
  termios counting = now;
  counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // count part lines too
  tcsetattr(fd, TCSANOW, &counting);
  int waiting = -1;
  ioctl(fd, FIONREAD, &waiting);
  tcsetattr(fd, TCSANOW, &now);
  std::printf("pending %d\n", waiting);
}

void keys(const char* tty) {
  int fd = open_or_die(tty, O_RDWR);
  termios now{};
  tcgetattr(fd, &now);
  termios raw = now;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  std::printf("listening\n");
  // A line the host never gets shows there as a wait that runs out.
  static_cast<void>(std::fflush(stdout));
  std::string got;
  pollfd entry{fd, POLLIN, 0};
  while (poll(&entry, 1, got.empty() ? 5000 : 300) > 0) {
    char chunk[64];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  tcsetattr(fd, TCSANOW, &now);
  std::printf("keys %s\n", hex(got.data(), got.size()).c_str());
}

void switch_to(const char* number) {
  int fd = open_or_die("/dev/tty0", O_RDWR);
  int console = std::atoi(number);
  bool done = ioctl(fd, VT_ACTIVATE, console) == 0 && ioctl(fd, VT_WAITACTIVE, console) == 0;
  std::printf("chvt %s\n", done ? "done" : error_text(errno));
}

void queued(const char* tty) {
  int fd = open_or_die(tty, O_RDWR | O_NONBLOCK);
  int held = -1;
  ioctl(fd, TIOCOUTQ, &held);
  std::printf("queued %d\n", held);
}

void drain(const char* tty) {
  int fd = open_or_die(tty, O_RDWR);
  const std::string second(960, '.');
  timespec before{}, after{};
  if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size())) {
    std::printf("error write: %s\n", error_text(errno));
    return;
  }
  int held = -1;
  ioctl(fd, TIOCOUTQ, &held);
  clock_gettime(CLOCK_MONOTONIC, &before);
  tcdrain(fd);
  clock_gettime(CLOCK_MONOTONIC, &after);
  long waited_ms =
      (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
  std::printf("drain %d %ld\n", held, waited_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string_view what = argv[1];
  if (what == "screen")
    screen(argv[2]);
  else if (what == "unimap")
    unimap(argv[2]);
  else if (what == "termios")
    settings(argv[2]);
  else if (what == "pending")
    pending(argv[2]);
  else if (what == "keys")
    keys(argv[2]);
  else if (what == "chvt")
    switch_to(argv[2]);
  else if (what == "queued")
    queued(argv[2]);
  else if (what == "drain")
    drain(argv[2]);
  else
    return 2;
  return 0;
}
