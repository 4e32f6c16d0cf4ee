# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64),
# tests run under Wine (Debian: wine, wine64):
#
#   cmake -S . -B build/win -G Ninja -DTVK_CORE_ONLY=ON \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix threads flavour of the compiler gives the full <thread> and
# <mutex> of the C++ library. Everything is linked statically (libgcc,
# libstdc++, winpthread), so a program needs no DLL next to it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVK_MINGW_PREFIX x86_64-w64-mingw32)
find_program(TVK_MINGW_CXX NAMES ${TVK_MINGW_PREFIX}-g++-posix ${TVK_MINGW_PREFIX}-g++ REQUIRED)
find_program(TVK_MINGW_CC NAMES ${TVK_MINGW_PREFIX}-gcc-posix ${TVK_MINGW_PREFIX}-gcc)
find_program(TVK_MINGW_WINDRES NAMES ${TVK_MINGW_PREFIX}-windres)
set(CMAKE_CXX_COMPILER ${TVK_MINGW_CXX})
if(TVK_MINGW_CC)
  set(CMAKE_C_COMPILER ${TVK_MINGW_CC})
endif()
if(TVK_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${TVK_MINGW_WINDRES})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TVK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and the GoogleTest module run the Windows programs through Wine.
find_program(TVK_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(TVK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TVK_WINE})
endif()
