#!/usr/bin/env bash
# cross.sh [--no-install] [all|aarch64|device-check]
#   aarch64       the AArch64 cross build run under qemu-user: installs the cross compiler,
#                 qemu-user and the arm64 FFmpeg and GoogleTest packages when missing,
#                 builds the module, the stand-ins and the native tests into build/aarch64,
#                 checks that libdaxplayer_napi.so is an AArch64 shared object exporting
#                 exactly ohos/exports.map, and runs the native tests under qemu-aarch64.
#   device-check  the device mode against a stand-in SDK and player core made in
#                 build/device-check: configures, builds the module alone and checks what
#                 it links and exports. The real SDK is not needed (nor used).
#   all           both (the default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${DAX_JOBS:-4}

install=1
if [ "${1:-}" = --no-install ]; then
  install=0
  shift
fi
what=${1:-all}

fail() {
  echo "cross: $*" >&2
  exit 1
}

host_packages=(g++-aarch64-linux-gnu qemu-user pkg-config cmake ffmpeg)
arm64_packages=(libavutil-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libgnutls28-dev libgtest-dev
  libjpeg62-turbo-dev libzimg-dev libyuv-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_missing() {
  local missing=() p
  for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
  for p in "${arm64_packages[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "cross: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# build_quietly DIR [TARGET]: the log only when the build fails.
build_quietly() {
  local dir=$1 target=()
  [ $# -lt 2 ] || target=(--target "$2")
  cmake --build "$dir" "${target[@]}" -j"$jobs" -- --no-print-directory >/dev/null 2>&1 ||
    cmake --build "$dir" "${target[@]}" -j1
}

cross_aarch64() {
  local build=$root/build/aarch64
  [ $install -eq 0 ] || install_missing

  echo "== aarch64: configure"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DDAX_BUILD_TESTS=ON >/dev/null
  echo "== aarch64: build"
  build_quietly "$build"

  local module=$build/lib/libdaxplayer_napi.so header
  header=$(readelf -h "$module")
  if ! grep -Eq 'Machine: +AArch64' <<<"$header" || ! grep -Eq 'Type: +DYN' <<<"$header"; then
    grep -E 'Class|Type|Machine' <<<"$header" >&2
    fail "$module is not an AArch64 shared object"
  fi
  echo "module: AArch64 shared object"
  NM=aarch64-linux-gnu-nm bash scripts/check_exports.sh "$module"
  # The app-facing package ships the module for the device's ABI (never committed).
  mkdir -p "$root/library/libs/arm64-v8a"
  cp "$module" "$root/library/libs/arm64-v8a/"
  echo "module: copied to library/libs/arm64-v8a"

  echo "== aarch64: native tests under qemu-aarch64"
  # The hash map's bucket index reads key bytes as numbers, and plain char is signed on
  # x86-64 but unsigned on AArch64: its table of keys must be among the tests that run.
  local listing
  listing=$(ctest --test-dir "$build" -N -L native -R 'BucketIndexTest')
  grep -Eq 'Total Tests: [1-9]' <<<"$listing" || fail "the hash map's bucket index tests are not registered"
  ctest --test-dir "$build" -L native -j"$jobs" --timeout 300 --output-on-failure
}

device_check() {
  local dc=$root/build/device-check
  local build=$dc/build ffmpeg_inc
  ffmpeg_inc=$(dirname "$(dirname "$(echo '#include <libavutil/log.h>' | gcc -E -H -x c - 2>&1 >/dev/null |
    sed -n 's/^\. //p' | head -1)")")
  bash scripts/stand_in_sdk.sh "$dc"
  rm -rf "$build"

  echo "== device mode: configure against the stand-in SDK"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/ohos.cmake" \
    -DOHOS_SDK_NATIVE="$dc/sdk/native" -DDAX_CORE_DIR="$dc/core" -DDAX_FFMPEG_INCLUDE_DIR="$ffmpeg_inc" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  echo "== device mode: build"
  build_quietly "$build"

  local built
  built=$(cd "$build" && { find lib bin -type f 2>/dev/null || true; } | sort | tr '\n' ' ')
  [ "$built" = "lib/libdaxplayer_napi.so " ] || fail "device mode built more than the module: $built"
  ctest --test-dir "$build" -N | grep -q 'Total Tests: 0' || fail "device mode registered tests"

  local module=$build/lib/libdaxplayer_napi.so needed want missing=()
  needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for want in libdaxplayer.so libdaxsdl.so libdaxffmpeg.so librtmp.so libhilog_ndk.z.so libace_ndk.z.so \
    libace_napi.z.so libnative_window.so libEGL.so libGLESv3.so libOpenSLES.so; do
    grep -qx "$want" <<<"$needed" || missing+=("$want")
  done
  [ ${#missing[@]} -eq 0 ] || fail "the device module does not link ${missing[*]}"
  if grep -E 'libavutil|/' <<<"$needed"; then
    fail "the device module links FFmpeg or a library by path besides the core's"
  fi
  if readelf -d "$module" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "the device module carries a build machine's library path"
  fi
  echo "module: links the device's and the core's libraries, FFmpeg through libdaxffmpeg.so"
  bash scripts/check_exports.sh "$module"
}

case $what in
  aarch64) cross_aarch64 ;;
  device-check) device_check ;;
  all)
    device_check
    cross_aarch64
    ;;
  *) fail "unknown build '$what': all, aarch64 or device-check" ;;
esac
