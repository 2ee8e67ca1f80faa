# Cross-builds trevallion for another Linux architecture with Debian's own
# cross compilers (package g++-<triplet>), the triplet given as
# TREVALLION_CROSS_TRIPLET, for one:
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/debian-cross.cmake \
#         -DTREVALLION_CROSS_TRIPLET=aarch64-linux-gnu
# The tests that CTest runs are run under qemu-user-static, with the
# target's C library from /usr/<triplet>.

set(TREVALLION_CROSS_TRIPLET "" CACHE STRING "The target, as Debian's cross compilers name it")
if(NOT TREVALLION_CROSS_TRIPLET)
  message(FATAL_ERROR "cmake/debian-cross.cmake needs -DTREVALLION_CROSS_TRIPLET=<triplet>")
endif()
# The checks that CMake compiles read this file again: they need the triplet too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TREVALLION_CROSS_TRIPLET)

# The processor, as CMake and QEMU name it.
string(REGEX MATCH "^[^-]+" cross_cpu "${TREVALLION_CROSS_TRIPLET}")
set(qemu_cpus "i686=i386" "powerpc64le=ppc64le")
set(qemu_cpu ${cross_cpu})
foreach(pair IN LISTS qemu_cpus)
  if(pair MATCHES "^${cross_cpu}=(.*)$")
    set(qemu_cpu ${CMAKE_MATCH_1})
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_cpu})
set(CMAKE_C_COMPILER ${TREVALLION_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TREVALLION_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TREVALLION_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The page size that Debian's kernels for it have, where it is not QEMU's
# 4 KiB: 64 KiB on ppc64el.
set(TREVALLION_QEMU_PAGE_SIZE "")
if(cross_cpu STREQUAL "powerpc64le")
  set(TREVALLION_QEMU_PAGE_SIZE 65536)
endif()
set(TREVALLION_QEMU_PAGE_SIZE ${TREVALLION_QEMU_PAGE_SIZE} CACHE STRING "The page size QEMU gives the program")

find_program(TREVALLION_QEMU qemu-${qemu_cpu}-static)
if(TREVALLION_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TREVALLION_QEMU} -L /usr/${TREVALLION_CROSS_TRIPLET})
  if(TREVALLION_QEMU_PAGE_SIZE)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -p ${TREVALLION_QEMU_PAGE_SIZE})
  endif()
endif()
