#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing, then the
# workspace's npm packages. Safe to run again: it installs only what is missing.
# `setup.sh bench` also installs the players the benchmarks measure against (mpv), which
# the tests never need.
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium: the live view's tests drive it headless; libjpeg-turbo compresses its frames.
# ca-certificates: the system's CA store https sources are checked against; GnuTLS (FFmpeg's
# TLS library here) tells the engine why a server was refused; openssl makes the tests'
# certificates. zimg and libyuv: the window's readers (HDR transfers and tone mapping; turns
# and mirrors).
packages=(cmake g++ make pkg-config ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libswresample-dev libjpeg62-turbo-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev chromium
  ca-certificates libgnutls28-dev openssl libzimg-dev libyuv-dev)
if [ "${1:-}" = bench ]; then packages+=(mpv); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

command -v node >/dev/null || { echo "setup: Node.js (20 or later) is required" >&2; exit 1; }
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
