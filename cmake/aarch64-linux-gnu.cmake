# Cross-builds for arm64 (aarch64) with Debian's cross toolchain (crossbuild-essential-arm64) and
# the arm64 development packages installed beside the host's through multiarch
# (dpkg --add-architecture arm64); scripts/setup arm64 installs both.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# Programs built for the tests' own use at build time (GoogleTest's discovery) and the tests run
# through qemu-user, as CMAKE_CROSSCOMPILING_EMULATOR; a program a test starts runs through the
# kernel's binfmt entry for arm64, which qemu-user-static registers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The arm64 libraries live in the host's own tree, under their multiarch folders: the root is /,
# and CMake's and pkg-config's searches look in the arm64 folders only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VAMORA_QEMU_AARCH64 qemu-aarch64-static)
if(VAMORA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VAMORA_QEMU_AARCH64})
endif()

# Installed in Debian's multiarch layout as the native build is (/usr/lib/aarch64-linux-gnu), which
# GNUInstallDirs gives only when not cross-building.
set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)")

# The Debian package is for arm64; its library dependencies are looked up among the arm64
# packages (scripts/package runs CPack with dpkg-architecture's arm64 host variables).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
