# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The posix-thread compilers are
# used: Qt 6 needs std::thread and std::mutex, which the win32-thread ones lack.
# KXTRM_WIN_SYSROOT (environment) names the folder where the cross-built Qt, SQLite and libpq
# were installed; scripts/windows.sh sets it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KXTRM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KXTRM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KXTRM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KXTRM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KXTRM_MINGW_TRIPLE})
if(DEFINED ENV{KXTRM_WIN_SYSROOT})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{KXTRM_WIN_SYSROOT})
endif()
# Programs run on the build machine; libraries, headers and packages must be Windows ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KXTRM_WINE NAMES wine wine64)
if(KXTRM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KXTRM_WINE})
endif()
