# Cross toolchain for 32-bit ARM with hardware floating point (armhf, arm-linux-gnueabihf)
# with Debian's cross compiler and multiarch -dev packages; tests run under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TARVO_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARVO_CROSS_QEMU_NAME qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
