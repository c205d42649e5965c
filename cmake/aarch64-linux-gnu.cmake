# Cross-compiles for ARM64 Linux (Debian: g++-aarch64-linux-gnu) and runs the programs and tests
# under qemu-aarch64-static (qemu-user-static); tools/run-cross-tests aarch64 uses it.
#
#   cmake -S . -B build-cross-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(cross_emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
