#!/usr/bin/env bash
# run.sh [SECONDS]: builds the fuzz targets (the fuzz preset, build/fuzz) and runs each for SECONDS
# (default 30). Seeds stay in fuzz/corpus/<target>; what the run finds goes to
# build/fuzz/corpus/<target>, crashing inputs to build/fuzz/artifacts/. Exits non-zero
# when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz

# A folder left by the fuzz targets' former project of their own starts afresh.
if grep -q '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/fuzz$' "$out/CMakeCache.txt" 2>/dev/null; then rm -rf "$out"; fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j4 -- --no-print-directory >/dev/null || cmake --build --preset fuzz -j1

status=0
for target in hashmap_fuzz list_fuzz ffmpeg_log_fuzz; do
  echo "== $target: ${seconds}s"
  mkdir -p "$out/corpus/$target" "$out/artifacts"
  if ! "$out/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" "fuzz/corpus/$target"; then
    echo "== $target: crash, inputs in $out/artifacts" >&2
    status=1
  fi
done
exit $status
