#include "confine/allowed_calls.h"

#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <termios.h>
#endif

// Numbers differ by architecture, and some lack calls others have (no open()
// or poll() on arm64 and riscv64; _time64 calls beside the old on 32-bit):
// each call the C library may use for a function is allowed where it exists.

namespace trevallion::confine {

#ifdef __linux__
namespace {

// Exit, return from a handler, a call restarted after a stop; masks,
// handlers, and raise() at itself once the default action is back.
void allow_signals_and_end(system_call_list& calls) {
  calls.allow(__NR_exit_group).allow(__NR_exit).allow(__NR_restart_syscall);
  calls.allow(__NR_rt_sigreturn).allow(__NR_rt_sigprocmask).allow(__NR_rt_sigaction);
#ifdef __NR_sigreturn
  calls.allow(__NR_sigreturn);
#endif
  calls.allow(__NR_getpid).allow(__NR_gettid).allow(__NR_tgkill);
}

// Clocks where the vDSO does not answer, and sleeps.
void allow_time(system_call_list& calls) {
#ifdef __NR_clock_gettime
  calls.allow(__NR_clock_gettime);
#endif
#ifdef __NR_clock_gettime64
  calls.allow(__NR_clock_gettime64);
#endif
#ifdef __NR_gettimeofday
  calls.allow(__NR_gettimeofday);
#endif
#ifdef __NR_clock_nanosleep
  calls.allow(__NR_clock_nanosleep);
#endif
#ifdef __NR_clock_nanosleep_time64
  calls.allow(__NR_clock_nanosleep_time64);
#endif
#ifdef __NR_nanosleep
  calls.allow(__NR_nanosleep);
#endif
}

void allow_polls(system_call_list& calls) {
#ifdef __NR_poll
  calls.allow(__NR_poll);
#endif
#ifdef __NR_ppoll
  calls.allow(__NR_ppoll);
#endif
#ifdef __NR_ppoll_time64
  calls.allow(__NR_ppoll_time64);
#endif
}

void allow_memory(system_call_list& calls) {
  calls.allow(__NR_brk).allow(__NR_munmap).allow(__NR_mremap).allow(__NR_madvise);
#ifdef __NR_mmap
  calls.allow_without_bits(__NR_mmap, 2, PROT_EXEC);
#endif
#ifdef __NR_mmap2
  calls.allow_without_bits(__NR_mmap2, 2, PROT_EXEC);
#endif
}

// fstat() of a descriptor, by whichever call the C library makes of it.
void allow_descriptor_status(system_call_list& calls) {
#ifdef __NR_fstat
  calls.allow(__NR_fstat);
#endif
#ifdef __NR_fstat64
  calls.allow(__NR_fstat64);
#endif
#ifdef __NR_newfstatat
  calls.allow(__NR_newfstatat);
#endif
#ifdef __NR_fstatat64
  calls.allow(__NR_fstatat64);
#endif
#ifdef __NR_statx
  calls.allow(__NR_statx);
#endif
}

// getpgrp(), which some architectures ask as getpgid(0).
void allow_process_group(system_call_list& calls) {
#ifdef __NR_getpgrp
  calls.allow(__NR_getpgrp);
#endif
  calls.allow(__NR_getpgid);
}

#ifdef TREVALLION_SANITIZED
// What the ASan and UBSan runtimes ask for once confined: LeakSanitizer's
// check at exit stops the threads from one of its own (clone, prctl, ptrace,
// wait4, sched_yield, sigaltstack, futex, getppid), lists them in
// /proc/self/task (openat, getdents64, close) and reads /proc/self/maps; a
// report reads the program's file for its names; a check that memory can be
// read writes it into a pipe (pipe2). Only in this build; still no execve
// (its symbolizer would be confined too) and no socket.
void allow_sanitizers(system_call_list& calls) {
  calls.allow(__NR_clone).allow(__NR_ptrace).allow(__NR_prctl).allow(__NR_sched_yield);
  calls.allow(__NR_openat).allow(__NR_close).allow(__NR_getdents64).allow(__NR_sigaltstack);
  calls.allow(__NR_wait4).allow(__NR_readlinkat).allow(__NR_futex);
  calls.allow(__NR_pipe2).allow(__NR_getppid).allow(__NR_lseek);
#ifdef __NR_fcntl
  calls.allow(__NR_fcntl);
#endif
#ifdef __NR_clone3
  calls.allow(__NR_clone3);
#endif
#ifdef __NR_open
  calls.allow(__NR_open);
#endif
#ifdef __NR_readlink
  calls.allow(__NR_readlink);
#endif
#ifdef __NR_getdents
  calls.allow(__NR_getdents);
#endif
  // The guard page below that thread's stack.
  calls.allow_without_bits(__NR_mprotect, 2, PROT_EXEC);
}
#endif

}  // namespace

system_call_list login_screen_calls() {
  system_call_list calls;
  calls.allow(__NR_read).allow(__NR_write);
  allow_polls(calls);
  // tcgetattr, isatty, tcsetattr, tcflush, tcdrain, tcgetpgrp; size; queue.
  calls.allow_where(__NR_ioctl, 1,
                    {TCGETS, TCSETS, TCFLSH, TCSBRK, TIOCGPGRP, TIOCGWINSZ, TIOCOUTQ});
  allow_descriptor_status(calls);
  allow_process_group(calls);
  allow_signals_and_end(calls);
  allow_time(calls);
#ifdef TREVALLION_SANITIZED
  allow_sanitizers(calls);
#endif
  allow_memory(calls);
  return calls;
}

system_call_list login_shell_calls() {
  system_call_list calls;
  calls.allow(__NR_write).allow(__NR_close).allow(__NR_kill);
#ifdef __NR_fcntl
  calls.allow(__NR_fcntl);
#endif
#ifdef __NR_fcntl64
  calls.allow(__NR_fcntl64);
#endif
#ifdef __NR_wait4
  calls.allow(__NR_wait4);
#endif
  calls.allow(__NR_waitid);
#ifdef __NR_rt_sigtimedwait
  calls.allow(__NR_rt_sigtimedwait);
#endif
#ifdef __NR_rt_sigtimedwait_time64
  calls.allow(__NR_rt_sigtimedwait_time64);
#endif
  allow_polls(calls);
  // tcsetattr, tcgetattr, tcflush, tcflow.
  calls.allow_where(__NR_ioctl, 1, {TCSETS, TCGETS, TCFLSH, TCXONC});
  allow_descriptor_status(calls);
  allow_signals_and_end(calls);
  allow_time(calls);
#ifdef TREVALLION_SANITIZED
  // Never in the shell, built without them: for its parts in the unit tests.
  allow_sanitizers(calls);
#endif
  allow_memory(calls);
  return calls;
}

#else

system_call_list login_screen_calls() { return {}; }
system_call_list login_shell_calls() { return {}; }

#endif

}  // namespace trevallion::confine
