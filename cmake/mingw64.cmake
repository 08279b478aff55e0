# 64-bit Windows with the MinGW-w64 cross compiler (POSIX thread model, so
# that std::thread works); programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TINTAXIS_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TINTAXIS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINTAXIS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TINTAXIS_MINGW}-windres)
# Libraries, headers and packages come from the cross tree only, never from
# this machine's Linux ones (libpng, for one, has no Windows build there).
set(CMAKE_FIND_ROOT_PATH /usr/${TINTAXIS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
