# Cross build for 32-bit Windows with Debian's i686 mingw-w64 compilers.
#
# The -posix compilers are used because the module and its tests need
# std::mutex and friends; everything is linked with -static so that the
# DLL and the test programs import only Windows system DLLs (no
# libstdc++, libgcc or winpthread DLL travels with them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for PE files")
set(CMAKE_OBJCOPY ${MINGW_TRIPLE}-objcopy CACHE FILEPATH "objcopy for PE files")

# SSE2 is the baseline: every x86 processor since 2001 has it and every
# Windows that is still supported requires it. The compilers' own default
# (pentiumpro, no SSE) would leave the scanners' SSE2 loops out and do
# floating point on the x87 stack.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Libraries for this target live under the compiler's own root, or under
# roots given with -DCMAKE_FIND_ROOT_PATH=... (the cached static libcrypto
# of scripts/windows/build-openssl.sh), which are kept.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
