# Cross-builds the Windows executable with MinGW-w64. The -posix compiler variant is required:
# the win32 thread model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARENDA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARENDA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARENDA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARENDA_MINGW_PREFIX}-windres)

# Libraries and headers come only from the MinGW sysroot, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${VARENDA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
