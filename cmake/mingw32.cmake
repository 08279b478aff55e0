# 32-bit Windows with the MinGW-w64 cross compiler (POSIX thread model).
# Programs run under wine (cmake/wine_run.sh) through wine's 32-bit loader,
# which on this machine runs under qemu-i386: see docs/windows.md.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TINTAXIS_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TINTAXIS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINTAXIS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TINTAXIS_MINGW}-windres)
# SSE2 arithmetic (-msse2 -mfpmath=sse) comes from CMakeLists.txt, as for
# every build with 4-byte pointers.
set(CMAKE_FIND_ROOT_PATH /usr/${TINTAXIS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
