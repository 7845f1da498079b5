#!/usr/bin/env bash
# run.sh [SECONDS]: builds the fuzz targets into build/fuzz and runs each for SECONDS
# (default 30). Seeds stay in fuzz/corpus/<target>; what the run finds goes to
# build/fuzz/corpus/<target>, crashing inputs to build/fuzz/artifacts/. Exits non-zero
# when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz

CC=clang CXX=clang++ cmake -S fuzz -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j4

status=0
for target in hashmap_fuzz list_fuzz ffmpeg_log_fuzz; do
  echo "== $target: ${seconds}s"
  mkdir -p "$out/corpus/$target" "$out/artifacts"
  if ! "$out/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" "fuzz/corpus/$target"; then
    echo "== $target: crash, inputs in $out/artifacts" >&2
    status=1
  fi
done
exit $status
