# Cross build for 64-bit Windows with MinGW-w64 (posix thread model); the
# tests run under Wine. cmake/mingw-w64-i686.cmake builds for 32-bit Windows.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
if(NOT MERIDOX_MINGW_PREFIX)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(MERIDOX_MINGW_PREFIX x86_64-w64-mingw32)
endif()
set(CMAKE_C_COMPILER ${MERIDOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MERIDOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MERIDOX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MERIDOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 or later: what a newer Windows alone offers is not even declared.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")

# One self-contained .exe: no MinGW run-time DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Listing the tests needs Wine; do it when ctest runs, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
