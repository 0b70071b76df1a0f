# Cross toolchain for 64-bit ARM (arm64, aarch64-linux-gnu) with Debian's cross compiler
# and multiarch -dev packages; tests run under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARVO_CROSS_TRIPLE aarch64-linux-gnu)
set(TARVO_CROSS_QEMU_NAME qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
