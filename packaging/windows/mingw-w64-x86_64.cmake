# CMake toolchain file: cross-compiles for 64-bit Windows with Debian's
# mingw-w64 compilers (the posix threads variant, which has std::thread and
# std::mutex). Used for the static Qt build and for Trelvane's Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_trelvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_trelvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_trelvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_trelvane_mingw}-windres)

# Headers, libraries and CMake packages come from the mingw-w64 root (and
# the roots added to CMAKE_FIND_ROOT_PATH, such as a cross-built Qt), never
# from the host's /usr; programs (code generators) come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_trelvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
