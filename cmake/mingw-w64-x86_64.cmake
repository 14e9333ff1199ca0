# Cross-building for 64-bit Windows from Linux with mingw-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread and
# std::mutex need; the win32 flavour has neither). Used by scripts/build-windows and,
# copied into its cache, by scripts/qt-windows to build Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NR_MINGW_PREFIX}-windres)

# Look for libraries and headers in the Windows sysroot only, for programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime is linked as DLLs here: the Qt programs share it with Qt's DLLs. The
# programs without Qt link it statically (see the top CMakeLists.txt).

# Tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
