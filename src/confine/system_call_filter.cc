#include "confine/system_call_filter.h"

#ifdef __linux__
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#endif

namespace trevallion::confine {

system_call_list& system_call_list::allow(long number) {
  rules_.push_back({number, check::any, 0, {}});
  return *this;
}

system_call_list& system_call_list::allow_where(long number, unsigned argument,
                                                std::initializer_list<std::uint32_t> values) {
  rules_.push_back({number, check::one_of, argument, values});
  return *this;
}

system_call_list& system_call_list::allow_without_bits(long number, unsigned argument,
                                                       std::uint32_t bits) {
  rules_.push_back({number, check::without_bits, argument, {bits}});
  return *this;
}

#ifdef __linux__
namespace {

// As the kernel reports this build's calls; none where the filter has none.
constexpr std::optional<std::uint32_t> own_architecture() {
#if defined(__x86_64__) && defined(__ILP32__)
  return std::nullopt;  // x32: not one this filter is built for
#elif defined(__x86_64__)
  return AUDIT_ARCH_X86_64;
#elif defined(__i386__)
  return AUDIT_ARCH_I386;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
  return AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEB__)
  return AUDIT_ARCH_ARMEB;
#elif defined(__arm__)
  return AUDIT_ARCH_ARM;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64
  return AUDIT_ARCH_MIPSEL64;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIN32
  return AUDIT_ARCH_MIPSEL64N32;
#elif defined(__mips__) && defined(__MIPSEL__)
  return AUDIT_ARCH_MIPSEL;
#elif defined(__mips__) && _MIPS_SIM == _ABI64
  return AUDIT_ARCH_MIPS64;
#elif defined(__mips__) && _MIPS_SIM == _ABIN32
  return AUDIT_ARCH_MIPS64N32;
#elif defined(__mips__)
  return AUDIT_ARCH_MIPS;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
  return AUDIT_ARCH_PPC64;
#elif defined(__s390x__)
  return AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64 && defined(AUDIT_ARCH_RISCV64)
  return AUDIT_ARCH_RISCV64;
#elif defined(__loongarch64) && defined(AUDIT_ARCH_LOONGARCH64)
  return AUDIT_ARCH_LOONGARCH64;
#else
  return std::nullopt;
#endif
}

#ifdef SECCOMP_RET_KILL_PROCESS
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL_PROCESS;
#else
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL;  // the only thread is the process
#endif

// Where argument `argument`'s low 32 bits stand in seccomp_data, whose
// arguments are 64-bit on every architecture.
std::uint32_t low_word_of_argument(unsigned argument) {
  constexpr std::size_t low_word = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                    argument * sizeof(seccomp_data::args[0]) + low_word);
}

filter_instruction statement(std::uint16_t code, std::uint32_t value) {
  return BPF_STMT(code, value);
}

// A conditional jump: `skip_if_true` or `skip_if_false` instructions ahead.
filter_instruction jump(std::uint16_t code, std::uint32_t value, std::size_t skip_if_true,
                        std::size_t skip_if_false) {
  constexpr std::size_t farthest = std::numeric_limits<std::uint8_t>::max();
  if (skip_if_true > farthest || skip_if_false > farthest)
    throw std::length_error("a system call rule too long for one jump");
  return BPF_JUMP(code, value, static_cast<std::uint8_t>(skip_if_true),
                  static_cast<std::uint8_t>(skip_if_false));
}

filter_instruction allow_it() { return statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW); }
filter_instruction kill_it() { return statement(BPF_RET | BPF_K, kill_process); }

}  // namespace

// Each rule compares the call number in the accumulator and either returns
// in its own body or skips it: no jump reaches past the next rule.
std::vector<filter_instruction> system_call_list::filter() const {
  std::optional<std::uint32_t> architecture = own_architecture();
  if (!architecture) return {};
  std::vector<filter_instruction> program{
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, *architecture, 1, 0),
      kill_it(),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
#ifdef __x86_64__
  // x32's calls come with x86_64's architecture and this bit in the number.
  constexpr std::uint32_t x32_bit = 0x40000000;
  program.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, x32_bit, 0, 1));
  program.push_back(kill_it());
#endif
  for (const rule& each : rules_) {
    auto number = static_cast<std::uint32_t>(each.number);
    switch (each.kind) {
      case check::any:
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
        program.push_back(allow_it());
        break;
      case check::one_of:
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 2 * each.values.size() + 2));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(each.argument)));
        for (std::uint32_t value : each.values) {
          program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
          program.push_back(allow_it());
        }
        program.push_back(kill_it());
        break;
      case check::without_bits:
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 4));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, low_word_of_argument(each.argument)));
        program.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, each.values.front(), 0, 1));
        program.push_back(kill_it());
        program.push_back(allow_it());
        break;
    }
  }
  program.push_back(kill_it());
  return program;
}

confinement confine(const system_call_list& allowed) {
  std::vector<filter_instruction> program = allowed.filter();
  if (program.empty()) return confinement::not_available;
  sock_fprog whole{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs an unprivileged process may not install a filter;
  // with it, nothing it could still start gains privileges either.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return confinement::not_available;
  // EINVAL without seccomp in the kernel, or from qemu-user, which keeps the
  // calls it makes itself for the emulated program.
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &whole) != 0) return confinement::not_available;
  return confinement::confined;
}

#else

std::vector<filter_instruction> system_call_list::filter() const { return {}; }

confinement confine(const system_call_list&) { return confinement::not_available; }

#endif

}  // namespace trevallion::confine
