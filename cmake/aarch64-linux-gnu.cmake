# 64-bit ARM Linux (Raspberry Pi 4 and 5, ARM laptops, music boards), built on an x86-64 Debian
# machine with crossbuild-essential-arm64 and the arm64 development libraries installed beside
# the machine's own (multiarch).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES aarch64-linux-gnu-gcc-12 aarch64-linux-gnu-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES aarch64-linux-gnu-g++-12 aarch64-linux-gnu-g++ REQUIRED)

# Headers and libraries of the target come from the multiarch folders; programs the build runs
# on this machine (pkg-config) are the machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# liblo-dev:arm64 cannot be installed beside the amd64 one: scripts/bootstrap unpacks it there,
# its pkg-config file naming its own headers and, for linking, the liblo7:arm64 runtime.
set(SWIRLGATE_ARM64_LIBLO_DEV /opt/swirlgate/arm64/liblo-dev/usr/lib/aarch64-linux-gnu/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:${SWIRLGATE_ARM64_LIBLO_DEV}:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The tools the build itself runs (the Turtle, module-info and bank writers) are this build's
# ARM binaries, run by user-mode qemu on a Raspberry Pi 4 core; so is anything run from ctest.
# They run on Debian's own arm64 C and C++ libraries, installed beside this machine's with the
# arm64 libraries above, as on an arm64 Debian system. Not with -L /usr/aarch64-linux-gnu: the
# loader would then mix the cross toolchain's C library with Debian's, and creating a thread
# never returns.
find_program(SWIRLGATE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SWIRLGATE_QEMU_AARCH64} -cpu cortex-a72)
