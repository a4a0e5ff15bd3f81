# Cross build of 64-bit Windows programs with Clang against the MinGW-w64 headers and libraries
# and the libstdc++ of the "-posix" GCC, linked by lld. A second compiler keeps the sources to
# standard C++ and the Win32 API.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CLANG_TARGET x86_64-w64-windows-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CLANG_TARGET})
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

# Clang finds the MinGW-w64 sysroot by itself, but not the libstdc++ of the GCC that the
# distribution installs under its own version directory.
file(GLOB GCC_DIR LIST_DIRECTORIES true /usr/lib/gcc/${MINGW_PREFIX}/*-posix)
set(LIBSTDCXX ${GCC_DIR}/include/c++)
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${LIBSTDCXX} -isystem ${LIBSTDCXX}/${MINGW_PREFIX} -isystem ${LIBSTDCXX}/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${GCC_DIR}")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
