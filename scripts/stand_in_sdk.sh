#!/usr/bin/env bash
# stand_in_sdk.sh DIR: makes a stand-in OpenHarmony SDK in DIR/sdk and a stand-in player
# core in DIR/core, for checking the device build (scripts/cross.sh device-check) on a
# machine without either. The SDK: a toolchain file at the SDK's place that uses the host
# compiler, the stand-in headers of platform/ where the sysroot keeps the SDK's, and empty
# libraries under the device's names. The core: its headers and empty libraries.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: stand_in_sdk.sh DIR" >&2; exit 2; }
dc=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$(dirname "$0")/.."
root=$PWD
node_inc=$(node -p "require('path').resolve(process.execPath, '..', '..', 'include', 'node')")
sdk=$dc/sdk/native sysinc=$dc/sdk/native/sysroot/usr/include
syslib=$dc/sdk/native/sysroot/usr/lib/aarch64-linux-ohos core=$dc/core
rm -rf "$dc/sdk" "$core"
mkdir -p "$sdk/build/cmake" "$sysinc/napi" "$syslib" "$core/lib" "$core/include"
cat >"$sdk/build/cmake/ohos.toolchain.cmake" <<TOOLCHAIN
# Stand-in for the SDK's toolchain file: host compilers, the stand-in sysroot's headers.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(_inc "-isystem $sysinc -isystem $root/platform/hilog/include -isystem $root/platform/xcomponent/include -isystem $root/platform/native_window/include")
set(CMAKE_C_FLAGS_INIT "\${_inc}")
set(CMAKE_CXX_FLAGS_INIT "\${_inc}")
# The libraries are empty: keep their entries to show what the module links.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-as-needed")
TOOLCHAIN
# By full path: the module's <node_api.h> is the generated forwarder itself.
printf '#include "%s/node_api.h"\n' "$node_inc" >"$sysinc/napi/native_api.h"
: >"$dc/empty.c"
for lib in hilog_ndk.z ace_ndk.z native_window ace_napi.z EGL GLESv3 OpenSLES; do
  gcc -shared -o "$syslib/lib$lib.so" -Wl,-soname,"lib$lib.so" "$dc/empty.c"
done
for lib in daxplayer daxsdl daxffmpeg rtmp; do
  gcc -shared -o "$core/lib/lib$lib.so" "$dc/empty.c" # prebuilt without a soname
done
cp "$root"/platform/daxplayer/include/{davarozod.h,tavmeta.h,ff_ffmsg_queue.h} "$core/include/"
