# Cross-compiles for Linux on another machine with Debian's cross toolchain
# for the GNU triplet AGS_TRIPLET (g++-aarch64-linux-gnu and the like), and
# runs what it builds, the tests among them, under qemu-user.
if(NOT AGS_TRIPLET)
  message(FATAL_ERROR "Set AGS_TRIPLET to a GNU triplet, such as aarch64-linux-gnu.")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AGS_TRIPLET)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${AGS_TRIPLET}")

# Headers and libraries from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${AGS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user's name for the machine, and Debian's folder for its libraries,
# from the project's table of machines.
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
ags_machine_where(triplet "${AGS_TRIPLET}" machine)
if(NOT machine)
  message(FATAL_ERROR "${AGS_TRIPLET} has no row in ${AGS_MACHINES_TABLE}.")
endif()
# Without its cross compiler a preset stops here, at once, saying where to
# get it: this machine's release, or, for a machine whose row takes its
# tools from another release, a clean testbed of that one.
set(CMAKE_CXX_COMPILER ${AGS_TRIPLET}-g++)
find_program(AGS_CROSS_CXX ${CMAKE_CXX_COMPILER})
if(NOT AGS_CROSS_CXX)
  set(tools ${AGS_MACHINE_${machine}_tools})
  file(STRINGS /etc/os-release here REGEX "^VERSION_CODENAME=")
  string(REPLACE "VERSION_CODENAME=" "" here "${here}")
  if(here STREQUAL tools)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not installed: apt-get install g++-${AGS_TRIPLET}")
  endif()
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} comes from Debian ${tools}, not from this machine's "
    "release (${here}). Run this preset in a clean ${tools} testbed: "
    "sudo bash tools/testbed.sh ${tools} amd64")
endif()
set(qemu ${AGS_MACHINE_${machine}_qemu})
set(multiarch ${AGS_MACHINE_${machine}_multiarch})
# One C library, loader and all. Where Debian's own (libc6:ARCH) is
# installed, the loader at its usual path loads it; with -L the loader
# would come from the cross copy and still find that libc through the
# host's cache, and the mix can crash. Elsewhere the cross copy is the only one.
find_program(AGS_QEMU qemu-${qemu})
if(AGS_QEMU)
  if(EXISTS /lib/${multiarch}/libc.so.6)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${AGS_QEMU})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${AGS_QEMU} -L /usr/${AGS_TRIPLET})
  endif()
endif()
