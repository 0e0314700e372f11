# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers, the
# POSIX-threads flavour (g++-mingw-w64-x86-64-posix), whose C++ library has
# std::thread and the time zone support the Win32 flavour lacks:
#
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# Headers and libraries for the target are looked for in the compilers' own
# tree, never among the build machine's (libutf8proc comes from the build
# folder, where scripts/install-packages windows builds it); programs are
# the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(peldra_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${peldra_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${peldra_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${peldra_mingw}-windres)
set(CMAKE_AR ${peldra_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${peldra_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${peldra_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
