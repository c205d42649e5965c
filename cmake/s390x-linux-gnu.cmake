# Cross-compiles for s390x Linux, a big-endian machine (Debian: g++-s390x-linux-gnu), and runs the
# programs and tests under qemu-s390x-static (qemu-user-static); tools/run-cross-tests s390x uses it.
#
#   cmake -S . -B build-cross-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_emulator qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
