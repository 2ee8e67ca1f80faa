#pragma once

// A process's last word on what it may ask of the kernel: a list of the
// system calls it makes, turned into a seccomp filter that ends the process
// (SIGSYS) at any other call, and at any call made through another
// architecture's or ABI's entry (i386's on x86_64, x32).

#include <cstdint>
#include <initializer_list>
#include <vector>

#ifdef __linux__
#include <linux/filter.h>
#endif

namespace trevallion::confine {

#ifdef __linux__
/// One instruction of a classic BPF program, as the kernel takes it.
using filter_instruction = sock_filter;
#else
struct filter_instruction {};
#endif

/// The system calls a process may make, by their numbers on the
/// architecture the program is built for (`__NR_*` from <sys/syscall.h>).
/// A call's arguments are compared by their low 32 bits: the kernel reads
/// an ioctl's request or mmap's protection as a 32-bit value anyway.
class system_call_list {
 public:
  /// `number`, whatever its arguments.
  system_call_list& allow(long number);
  /// `number` where its argument `argument` (0 the first) is one of `values`.
  system_call_list& allow_where(long number, unsigned argument,
                                std::initializer_list<std::uint32_t> values);
  /// `number` where its argument `argument` has none of the bits of `bits`.
  system_call_list& allow_without_bits(long number, unsigned argument, std::uint32_t bits);

  /// The seccomp filter: the architecture checked first, then each call in
  /// the order allowed; anything else ends the process. Empty where the
  /// architecture is not one the filter knows, or not Linux.
  std::vector<filter_instruction> filter() const;

 private:
  enum class check { any, one_of, without_bits };
  struct rule {
    long number = 0;
    check kind = check::any;
    unsigned argument = 0;
    std::vector<std::uint32_t> values;
  };
  std::vector<rule> rules_;
};

/// What confine() did.
enum class confinement {
  confined,       ///< from now on only the listed calls; others end the process
  not_available,  ///< no seccomp here (an old or other kernel, qemu-user): as before
};

/// Sets no_new_privs, then installs `allowed`'s filter on the calling thread
/// (the whole process where it has one thread), for good. Where the kernel
/// or the emulator refuses either, the process runs on as before.
confinement confine(const system_call_list& allowed);

}  // namespace trevallion::confine
