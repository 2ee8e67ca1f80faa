#!/usr/bin/env bash
# Cross-builds trevallion for every Debian release architecture besides
# amd64, and riscv64, with Debian's own cross compilers
# (g++-<triplet>, cmake/debian-cross.cmake), and runs each build under
# qemu-user-static:
#   - the unit tests (trevallion_tests), less those named below, which
#     qemu-user cannot give what they look at;
#   - the program through pipes: the pipe tests, which compare its bytes
#     with the model, and the dialogues that the Windows build is run
#     through too, compared byte for byte with the POSIX build given
#     (trevallion_foreign_tests);
#   - the trap's login shell: linked statically, as the ELF file says, and
#     on a terminal it starts the login screen beside it.
# Among them s390x is big-endian, armel, armhf and i386 are 32-bit, and
# ppc64el has pages of 64 KiB: each must give the same bytes.
#
# Usage: tests/cross/cross_check.sh NATIVE_BUILD [TRIPLET...]
# NATIVE_BUILD is this machine's build, configured with BUILD_TESTING=ON;
# the triplets default to all of them. Each cross build goes into
# build-cross/<triplet>.
set -euo pipefail
cd "$(dirname "$0")/../.."

native=${1:?usage: tests/cross/cross_check.sh NATIVE_BUILD [TRIPLET...]}
shift
triplets=("$@")
if ((${#triplets[@]} == 0)); then
  triplets=(aarch64-linux-gnu arm-linux-gnueabi arm-linux-gnueabihf i686-linux-gnu
    mips64el-linux-gnuabi64 powerpc64le-linux-gnu s390x-linux-gnu riscv64-linux-gnu)
fi
jobs=$(nproc)

# The unit tests that cannot pass under qemu-user, each with the
# architectures it cannot pass on ("all", or a triplet) and the reason.
not_under_qemu=(
  # It asks /proc/<pid>/syscall whether the child waits in write(); under
  # qemu-user that file tells the emulator's own (the host's) system call,
  # numbered as amd64 numbers them, not the guest's.
  'all posix_console.reads_only_what_is_typed_once_the_prompt_is_out'
  # Its expected pictures come from the C library's own CP437 converter
  # (iconv), a module that glibc loads at run time, which the statically
  # linked cross-built test binary cannot load. The pictures' own unit tests
  # (noise_pictures, noise_picture_table), which need no converter, run.
  'all posix_console.writes_noise_in_the_pictures_its_font_can_draw'
  # A process that handles SIGTSTP (or is stopped by SIGTTOU half-way
  # through a change of settings) and then stops itself: under
  # qemu-riscv64 7.2 the waiting parent's waitpid(WUNTRACED) reports it
  # before it has stopped with that signal (qemu's -strace shows the
  # handler still running), so the miniature shells of these tests see no
  # such stop. The first of them fails the same way (not stopped by Ctrl-Z)
  # in some runs under qemu-i386 and qemu-s390x 7.2 too, and passes 100 of
  # 100 on the real kernel: it is left out under every emulator.
  'all job_control.ctrl_z_handled_from_the_background_still_puts_the_terminal_back'
  'riscv64-linux-gnu job_control.an_end_in_the_middle_of_giving_the_settings_back_leaves_them_as_found'
)
# The ctest -E expression that leaves out those for triplet $1.
excluded_on() {
  local entry names=()
  for entry in "${not_under_qemu[@]}"; do
    [[ ${entry%% *} == all || ${entry%% *} == "$1" ]] && names+=("${entry#* }")
  done
  local IFS='|'
  echo "^(${names[*]//./\\.})\$"
}

cmake --build "$native" --target trevallion_foreign_tests

fail() { echo "cross check, $triplet: $*" >&2; exit 1; }

for triplet in "${triplets[@]}"; do
  start=$SECONDS
  build=build-cross/$triplet
  echo "== $triplet"
  cmake -S . -B "$build" -G Ninja --toolchain cmake/debian-cross.cmake \
    -DTREVALLION_CROSS_TRIPLET="$triplet" -DBUILD_TESTING=ON -DTREVALLION_WERROR=ON >/dev/null
  # A cross build holds only the library, the program, its shell and the
  # unit tests: the end-to-end tests run natively, handed the program.
  cmake --build "$build" -j "$jobs"
  emulator=$(sed -n 's/^TREVALLION_QEMU:FILEPATH=//p' "$build/CMakeCache.txt")
  [[ -x $emulator ]] || fail "no qemu-user-static for it"

  # The shell: no program interpreter (dynamic loader) and no library needed.
  shell=$build/trevallion-shell
  description=$(file -b "$shell")
  echo "trevallion-shell: $description"
  [[ $description == *"statically linked"* || $description == *"static-pie linked"* ]] ||
    fail "trevallion-shell is not linked statically"
  if readelf -lW "$shell" | grep -q INTERP; then fail "trevallion-shell names a dynamic loader"; fi
  if readelf -dW "$shell" | grep -q NEEDED; then fail "trevallion-shell needs a library"; fi

  log=$build/unit_tests.log
  echo "not run under $emulator, for the reasons in $0: $(excluded_on "$triplet")"
  # A guard against hanging, which a fault under the emulator may cause.
  ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" --timeout 120 -E "$(excluded_on "$triplet")" 2>&1 |
    tee "$log" |
    tail -n 3 || fail "unit tests failed under $emulator: see $log"
  grep -q '100% tests passed' "$log" || { cat "$log"; fail "unit tests failed under $emulator"; }
  if grep -E '\((Skipped|Not Run|Disabled)\)' "$log" >&2; then fail "unit tests did not run"; fi

  page_size=$(sed -n 's/^TREVALLION_QEMU_PAGE_SIZE:STRING=//p' "$build/CMakeCache.txt")
  echo "$triplet: pages of ${page_size:-4096} bytes, as QEMU gives them"
  TREVALLION_FOREIGN_EMULATOR=$emulator TREVALLION_FOREIGN_ROOT=/usr/$triplet \
    TREVALLION_FOREIGN_PAGE_SIZE=$page_size \
    TREVALLION_FOREIGN_PROGRAM=$PWD/$build/trevallion TREVALLION_FOREIGN_SHELL=$PWD/$shell \
    "$native/trevallion_foreign_tests" --gtest_brief=1 || fail "the program under $emulator"
  echo "$triplet: passed in $((SECONDS - start)) s"
done
