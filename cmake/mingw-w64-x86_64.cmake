# Cross build for Windows x86-64 with Debian's MinGW-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers carry std::thread; everything links statically, so the
# programs need no libstdc++, libgcc or winpthread DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALVOREN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALVOREN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVOREN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVOREN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALVOREN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine on the build machine (tests, test
# discovery).
find_program(KALVOREN_WINE NAMES wine wine64)
if(KALVOREN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALVOREN_WINE})
endif()
