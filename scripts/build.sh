#!/usr/bin/env bash
# build.sh PRESET: configures and builds one preset into build/PRESET.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" -- --no-print-directory >/dev/null || cmake --build --preset "$preset" -j1
