#include "console/posix/paced_noise.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "console/noise_pace.h"

namespace trevallion {
namespace {

// Bytes the kernel still holds for terminal `fd`: a serial port's queue.
std::size_t queued_output(int fd) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

// A pseudo-terminal holds no output queue. On Linux its devices are the
// eight majors from 136 (the kernel's list of devices).
bool is_pseudo_terminal(int fd) {
#ifdef __linux__
  constexpr unsigned first_major = 136, last_major = 143;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  unsigned device_major = major(status.st_rdev);
  return device_major >= first_major && device_major <= last_major;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

paced_noise_writer::paced_noise_writer(fd_output& output, int fd, noise_style style,
                                       const std::optional<std::vector<char16_t>>& font_code_points)
    : output_(output),
      fd_(fd),
      queue_known_(!is_pseudo_terminal(fd)),
      picture_table_(style, font_code_points) {}

void paced_noise_writer::show(std::span<const unsigned char> noise,
                              const std::function<bool()>& was_stopped) {
  bool rung = false;
  noise_line line{
      .show =
          [this, &rung](std::span<const unsigned char> slice) {
            pictures_.clear();
            picture_table_.append(slice, pictures_);
            keep_first_bell(pictures_, rung);
            output_.write(pictures_);
            output_.flush();
          },
      .was_stopped = was_stopped,
  };
  // Asked before every slice: not where it is always 0.
  if (queue_known_) line.queued = [this] { return queued_output(fd_); };
  show_paced(noise, line);
}

}  // namespace trevallion
