# Cross-compiles 32-bit Windows binaries with MinGW-w64 and runs them under Wine.
#
# The win32 thread model: libstdc++ and libgcc sit on Windows threads directly.
# The posix model links libwinpthread, which imports GetTickCount64 and so
# keeps a program from loading on Windows XP. Its libstdc++ (gcc 12) has no
# std::thread or std::mutex, which GoogleTest needs: targets built on
# GoogleTest use the posix compiler instead (cmake/PosixThreads.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(GLYPHANE_POSIX_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(GLYPHANE_POSIX_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
find_program(WINE_EXECUTABLE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
