# Shared part of the cross toolchain files: Debian's cross compilers for TARVO_CROSS_TRIPLE,
# the architecture's multiarch libraries and pkg-config files, and qemu-user for running tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARVO_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARVO_CROSS_TRIPLE})

# Multiarch keeps the architecture's headers and libraries under /usr itself
# (/usr/include/<triple>, /usr/lib/<triple>), so the root path is / and programs are the
# build machine's, while libraries, headers and packages come from the target's directories.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVO_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARVO_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test executables run through qemu-user; the target's libc and libraries are installed by
# multiarch, so no -L prefix is given (under one, a forked child that execs hangs).
find_program(TARVO_CROSS_QEMU ${TARVO_CROSS_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_CROSS_QEMU})
