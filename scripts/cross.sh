#!/usr/bin/env bash
# cross.sh [--no-install]: the AArch64 cross build run under qemu-user. Installs the cross
# compiler, qemu-user and the arm64 FFmpeg and GoogleTest packages when missing, builds
# the module and the stand-ins into build/aarch64, checks that libdaxplayer_napi.so is an
# AArch64 shared object exporting exactly ohos/exports.map, and runs the native tests
# under qemu-aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/aarch64
jobs=${DAX_JOBS:-4}

host_packages=(g++-aarch64-linux-gnu qemu-user pkg-config cmake ffmpeg)
arm64_packages=(libavutil-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libgtest-dev)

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

[ "${1:-}" = --no-install ] || install_missing

echo "== aarch64: configure"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DDAX_BUILD_TESTS=ON >/dev/null

echo "== aarch64: build"
cmake --build "$build" -j"$jobs" -- --no-print-directory >/dev/null || cmake --build "$build" -j1

module=$build/lib/libdaxplayer_napi.so
header=$(readelf -h "$module")
if ! grep -Eq 'Machine: +AArch64' <<<"$header" || ! grep -Eq 'Type: +DYN' <<<"$header"; then
  echo "cross: $module is not an AArch64 shared object:" >&2
  grep -E 'Class|Type|Machine' <<<"$header" >&2
  exit 1
fi
echo "module: AArch64 shared object"
NM=aarch64-linux-gnu-nm bash scripts/check_exports.sh "$module"

echo "== aarch64: native tests under qemu-aarch64"
# The hash map's bucket index reads key bytes as numbers, and plain char is signed on
# x86-64 but unsigned on AArch64: its table of keys must be among the tests that run.
listing=$(ctest --test-dir "$build" -N -L native -R 'BucketIndexTest')
if ! grep -Eq 'Total Tests: [1-9]' <<<"$listing"; then
  echo "cross: the hash map's bucket index tests are not registered" >&2
  exit 1
fi
ctest --test-dir "$build" -L native -j"$jobs" --timeout 300 --output-on-failure
