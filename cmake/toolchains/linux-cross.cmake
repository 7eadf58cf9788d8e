# Linux on another processor, cross-built with Debian's g++-TRIPLET and run
# under user-mode QEMU, which finds the target's shared libraries under -L.
# The preset names the target by its GNU triplet in OSOBA_CROSS_TRIPLET, for
# example aarch64-linux-gnu; everything else follows from it.
if(NOT OSOBA_CROSS_TRIPLET)
  message(FATAL_ERROR "Set OSOBA_CROSS_TRIPLET to the target's triplet, e.g. aarch64-linux-gnu")
endif()
# The checks that CMake compiles read this file again, and need the triplet.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSOBA_CROSS_TRIPLET)

string(REGEX MATCH "^[^-]+" cpu ${OSOBA_CROSS_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${OSOBA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OSOBA_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${OSOBA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# QEMU names a few processors its own way.
set(qemu_names i686=i386 powerpc64le=ppc64le)
set(qemu_cpu ${cpu})
foreach(pair IN LISTS qemu_names)
  if(pair MATCHES "^${cpu}=(.+)$")
    set(qemu_cpu ${CMAKE_MATCH_1})
  endif()
endforeach()
find_program(OSOBA_QEMU qemu-${qemu_cpu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSOBA_QEMU} -L /usr/${OSOBA_CROSS_TRIPLET})
