# CMake toolchain file for the Windows tests (./test --windows): the shared
# mingw-w64 toolchain, programs linked statically (no mingw DLL to find at
# run time), and Wine to run what the build and ctest run (gtest's listing
# of the cases, the tests themselves).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(TRELVANE_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELVANE_WINE})
