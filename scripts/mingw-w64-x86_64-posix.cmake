# Cross toolchain for 64-bit Windows: Debian's mingw-w64 compilers in their posix-thread
# flavour, the one whose libstdc++ has std::thread and std::mutex.
# Used for the Windows Qt (scripts/windows-qt.sh) and for the project's own Windows build.
#
# Windows packages are searched only under the mingw root and, when given, one more prefix:
#   -DQUORVANE_MINGW_PREFIX=<dir>   or   QUORVANE_MINGW_PREFIX=<dir> in the environment
# Entries of CMAKE_PREFIX_PATH are roots too, so -DCMAKE_PREFIX_PATH=<windows Qt> is enough.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW_TRIPLE}-windres)

if(NOT QUORVANE_MINGW_PREFIX AND DEFINED ENV{QUORVANE_MINGW_PREFIX})
    set(QUORVANE_MINGW_PREFIX "$ENV{QUORVANE_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_TRIPLE})
# A prefix is searched in ONLY mode just when it lies under a root; otherwise CMake
# re-roots it under /usr/x86_64-w64-mingw32 and the package is never found.
foreach(_quorvane_root IN LISTS QUORVANE_MINGW_PREFIX CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH "${_quorvane_root}")
endforeach()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

# Tools (moc, the compilers) come from the host; libraries, headers and CMake packages
# only from the roots, so nothing of the Linux system leaks into the Windows build.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FindPkgConfig would take the host's pkg-config and hand Linux flags (libdw.pc) to the
# Windows build; the mingw wrapper looks only in the mingw root.
if(NOT PKG_CONFIG_EXECUTABLE)
    find_program(PKG_CONFIG_EXECUTABLE NAMES ${QUORVANE_MINGW_TRIPLE}-pkg-config)
    if(NOT PKG_CONFIG_EXECUTABLE)
        # Left NOTFOUND, FindPkgConfig would go on to find the host's pkg-config.
        message(FATAL_ERROR "${QUORVANE_MINGW_TRIPLE}-pkg-config not found (Debian: mingw-w64-tools)")
    endif()
endif()
