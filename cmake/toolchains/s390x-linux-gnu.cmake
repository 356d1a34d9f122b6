# Cross build for 64-bit big-endian IBM Z with Debian's cross compiler
# (g++-s390x-linux-gnu). Programs built for the target, CMake's checks
# among them, run under qemu-user (qemu-user-static) when it is installed:
#
#   cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake \
#         -DVELMORN_TESTS=OFF -DVELMORN_WEB=OFF -DVELMORN_BENCH=OFF
#   qemu-s390x-static -L /usr/s390x-linux-gnu build-s390x/velmorn pic.bmp pic.rnz
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(velmorn_target_root /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${velmorn_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(velmorn_qemu_s390x NAMES qemu-s390x-static qemu-s390x)
if(velmorn_qemu_s390x)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${velmorn_qemu_s390x} -L ${velmorn_target_root})
endif()
