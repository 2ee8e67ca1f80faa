// Loaded into a process through LD_PRELOAD, it leaves a mark: it appends the
// path of the process's program to a file `ran` in its own folder. The ssh
// tests put it where the account's session could pick it up, and look for
// the mark.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

__attribute__((constructor)) void mark_the_load() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&mark_the_load), &self) == 0 || self.dli_fname == nullptr)
    return;
  std::string mark(self.dli_fname);
  mark = mark.substr(0, mark.rfind('/') + 1) + "ran";
  std::array<char, 4096> program{};
  ssize_t size = readlink("/proc/self/exe", program.data(), program.size() - 1);
  if (size <= 0) return;
  program.at(static_cast<std::size_t>(size)) = '\n';
  int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static_cast<void>(write(fd, program.data(), static_cast<std::size_t>(size) + 1));
  close(fd);
}

}  // namespace
