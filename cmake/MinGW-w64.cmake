# Shared part of the two Windows cross toolchains; the including file sets MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1) # Windows 7 is the oldest system we expect hosts on

# The posix thread flavour of Debian's MinGW-w64 compilers has std::mutex and std::thread,
# which the test host uses; everything it needs is linked in statically below.
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A host loads the plug-in into its own process and may have no MinGW runtime on its path, so
# nothing of the compiler's runtime (libgcc, libstdc++, winpthreads) may stay a DLL.
set(_swirlgate_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_swirlgate_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_swirlgate_static}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_swirlgate_static}")
unset(_swirlgate_static)
