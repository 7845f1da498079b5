#!/usr/bin/env bash
# run.sh [SECONDS]: builds the fuzz targets (the fuzz preset, build/fuzz) and runs each for SECONDS
# (default 30), printing a line per target and a crash's report in full. Seeds stay in
# fuzz/corpus/<target>; what the run finds goes to build/fuzz/corpus/<target>, crashing
# inputs to build/fuzz/artifacts/, each target's whole output to build/fuzz/logs/.
# Exits non-zero when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz

# A folder left by the fuzz targets' former project of their own starts afresh.
if grep -q '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/fuzz$' "$out/CMakeCache.txt" 2>/dev/null; then rm -rf "$out"; fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j4 -- --no-print-directory >/dev/null || cmake --build --preset fuzz -j1

status=0
mkdir -p "$out/logs" "$out/artifacts"
for target in hashmap_fuzz list_fuzz ffmpeg_log_fuzz; do
  log=$out/logs/$target.log
  mkdir -p "$out/corpus/$target"
  if "$out/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *\([0-9]*\)/\1/p' "$log")
    echo "== $target: ${seconds}s, ${runs:-?} runs, ${added:-?} new inputs, no crash (log: $log)"
  else
    # The report in full, without libFuzzer's progress and dictionary lines.
    grep -Ev '^(#[0-9]+|INFO:|"|###### )' "$log" >&2 || true
    echo "== $target: crash, inputs in $out/artifacts (log: $log)" >&2
    status=1
  fi
done
exit $status
