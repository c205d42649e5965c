# What the Linux cross builds share (cmake/aarch64-linux-gnu.cmake, cmake/s390x-linux-gnu.cmake):
# Debian's cross compiler for `cross_triplet`, static linking, and the user-mode emulator
# `cross_emulator` (Debian: qemu-user-static) wherever CMake or CTest starts a built program.
# The executables are static because the emulator is then run without -L: with -L it would
# look up every absolute path a program opens in the toolchain's folder first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would report this machine's own libraries; the target has none of them (libfuse3).
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(cross_emulator_path ${cross_emulator} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator_path})
