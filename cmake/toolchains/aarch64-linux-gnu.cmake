# AArch64 Linux with Debian's cross compiler and the arm64 multiarch libraries
# (dpkg --add-architecture arm64). Built programs run under qemu-user, so CTest and
# GoogleTest's discovery step run them through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch keeps the arm64 libraries in the host's own tree (/usr/lib/aarch64-linux-gnu),
# so there is no separate sysroot to root the searches in; CMAKE_LIBRARY_ARCHITECTURE
# alone steers find_library and find_package there. Programs (node, ffmpeg, pkg-config)
# are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The arm64 .pc files only; the host's would hand out x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# The linker must find the libraries that the arm64 FFmpeg libraries pull in themselves.
set(_dax_arm64_libdirs /usr/lib/aarch64-linux-gnu /lib/aarch64-linux-gnu)
string(JOIN ":" _dax_rpath_link ${_dax_arm64_libdirs})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_dax_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_dax_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_dax_rpath_link}")

# Programs run on the multiarch runtime: the arm64 FFmpeg libraries bring libc6:arm64, and
# its loader (/lib/ld-linux-aarch64.so.1) must be the one of that very libc. The cross
# compiler's prefix (/usr/aarch64-linux-gnu, qemu's usual -L) holds an older glibc build
# whose loader hangs with the newer libc.so.6. The build's own libraries come from the
# build rpath.
find_program(DAX_QEMU_AARCH64 qemu-aarch64)
if(DAX_QEMU_AARCH64)
  string(JOIN ":" _dax_guest_path ${_dax_arm64_libdirs})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DAX_QEMU_AARCH64} -E LD_LIBRARY_PATH=${_dax_guest_path})
endif()
