# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads) and runs what it
# builds (tests, generators) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Y4_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Y4_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Y4_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${Y4_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${Y4_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${Y4_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${Y4_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${Y4_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable without DLLs beside it: the C and C++ runtimes and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(Y4_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${Y4_WINE})
