#!/usr/bin/env bash
# bench.sh: sets up, builds the bench preset (Release) and runs every benchmark, native
# and engine-hosted, then prints one table of ratios against baselines measured in the
# same run. Raw results stay in build/bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh bench

build=$root/build/bench
jobs=${BENCH_JOBS:-4}
echo "== bench: build" >&2
cmake --preset bench >/dev/null
cmake --build "$build" -j"$jobs" --target dax_bench_native dax_compose_bench bare_bridge daxplayer_napi xcomponent_host dax_media dax_library_js \
  -- --no-print-directory >/dev/null

results=$build/results
mkdir -p "$results"

echo "== bench: native (Google Benchmark)" >&2
# Repetitions in random interleaving, so a noisy moment spreads over both sides of a pair;
# the report takes the medians.
"$build/bin/dax_bench_native" --benchmark_repetitions="${BENCH_REPETITIONS:-10}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.03}" --benchmark_format=json \
  --benchmark_out="$results/native.json" --benchmark_out_format=json >/dev/null

echo "== bench: engine (bench/engine.js)" >&2
DAX_BUILD_DIR=$build node bench/engine.js >"$results/engine.json"

echo "== bench: A/V (bench/av.js)" >&2
DAX_BUILD_DIR=$build node bench/av.js >"$results/av.json"

echo "== bench: live view (bench/view.js)" >&2
DAX_BUILD_DIR=$build node bench/view.js >"$results/view.json"

echo "== bench: network (bench/net.js)" >&2
DAX_BUILD_DIR=$build node bench/net.js >"$results/net.json" 2>"$results/net.log"

echo "== bench: against other players (bench/peers.js)" >&2
DAX_BUILD_DIR=$build node bench/peers.js >"$results/peers.md"

echo >&2
cat "$results/peers.md"
node bench/report.js "$results/native.json" "$results/engine.json" "$results/av.json" "$results/net.json" |
  tee "$results/table.md"

echo "== bench: feed (bench/feed.js)" >&2
DAX_BUILD_DIR=$build node --expose-gc bench/feed.js | tee "$results/feed.txt"

echo "== bench: package (bench/package.js)" >&2
DAX_BUILD_DIR=$build node bench/package.js | tee "$results/package.txt"
