# SPDX-License-Identifier: GPL-2.0-or-later
# The sources of the program, of the host files and of the emulated machine,
# listed once for the native build (CMakeLists.txt) and the browser's
# (host/backends/web/CMakeLists.txt). The program is every subsystem over its
# DOS stand-ins (program/); the back ends (host/backends/<backend>/) choose
# for themselves.
get_filename_component(ZX_TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB ZX_PROGRAM_SOURCES CONFIGURE_DEPENDS ${ZX_TOP}/program/*/*.cpp)
# ... and the tables of its translated texts, made from po/.
include(${CMAKE_CURRENT_LIST_DIR}/texts.cmake)
file(GLOB ZX_HOSTFILE_SOURCES CONFIGURE_DEPENDS ${ZX_TOP}/host/files/*.cpp)
file(GLOB ZX_MACHINE_SOURCES CONFIGURE_DEPENDS ${ZX_TOP}/host/machine/*.cpp)
# The program's arithmetic is 8- and 16-bit on purpose: every narrowing is
# written out, and no name hides another.
set(ZX_PROGRAM_WARNINGS -Wshadow -Wconversion)
# clang's -Wconversion takes in the sign changes that GCC's leaves to
# -Wsign-conversion; the same warnings on both compilers.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND ZX_PROGRAM_WARNINGS -Wno-sign-conversion)
endif()
