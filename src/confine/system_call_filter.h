#pragma once

// A process's last word on what it may ask of the kernel: its list of calls
// as a seccomp filter that ends it (SIGSYS) at any other call, and at any
// call through another architecture's or ABI's entry (i386 on x86_64, x32).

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

/// Allowed calls by number on the target architecture (`__NR_*`). Arguments
/// are compared by their low 32 bits: the kernel reads an ioctl's request or
/// mmap's protection as 32-bit anyway.
class system_call_list {
 public:
  /// `number`, whatever its arguments.
  system_call_list& allow(long number);
  /// `number` where argument `argument` (0 the first) is one of `values`.
  system_call_list& allow_where(long number, unsigned argument,
                                std::initializer_list<std::uint32_t> values);
  /// `number` where argument `argument` has none of `bits`.
  system_call_list& allow_without_bits(long number, unsigned argument, std::uint32_t bits);

  /// The architecture checked first, then each call in the order allowed;
  /// anything else ends the process. Empty for an unknown architecture.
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

enum class confinement {
  confined,       ///< from now on only the listed calls; others end the process
  not_available,  ///< no seccomp here (an old or other kernel, qemu-user): as before
};

/// Sets no_new_privs, then installs `allowed`'s filter on the calling thread
/// (the process, with one thread) for good. Where the kernel or an emulator
/// refuses either, the process runs on as before.
confinement confine(const system_call_list& allowed);

}  // namespace trevallion::confine
