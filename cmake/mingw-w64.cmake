# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads, which Qt needs).
# The Windows Qt's folder goes into CMAKE_PREFIX_PATH; it is searched as a find root too, so
# that its CMake packages are found while the host's are not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TM48_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TM48_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM48_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TM48_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TM48_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's moc, rcc and uic run on the build machine: Debian's own of the same Qt version.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools live")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
        "Where the host's Qt CMake packages live")
endif()
