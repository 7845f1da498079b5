#!/usr/bin/env bash
# build.sh PRESET: configures and builds one preset into build/PRESET. It shows the build's
# progress (one line that updates on a terminal, a line at every fifth of the way
# otherwise) and, when a step fails, the compiler's and the linker's messages in full. The
# whole output stays in build/PRESET/logs/build.log. DAX_JOBS sets how many compile steps
# run at once (default: every core), for a machine shared with other work.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
logs=build/$preset/logs
log=$logs/build.log
mkdir -p "$logs"
tty=0
[ -t 1 ] && tty=1
start=$SECONDS
jobs=${DAX_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "build.sh: DAX_JOBS must be a positive number, not '$jobs'" >&2; exit 2; }

# progress: reads the build's output and prints where it stands.
progress() {
  awk -v tty="$tty" -v preset="$preset" -v cols="${COLUMNS:-100}" '
    match($0, /^\[ *[0-9]+%\] (Building|Linking|Generating|Making)/) {
      pct = $0
      sub(/^\[ */, "", pct)
      pct += 0
      if (tty) { printf "\r\033[K== %s: build %s", preset, substr($0, 1, cols - 20); fflush() }
      else if (pct >= next_pct) { printf "== %s: build %d%%\n", preset, pct; fflush(); while (next_pct <= pct) next_pct += 20 }
    }
    END { if (tty) printf "\r\033[K" }'
}

[ -f "build/$preset/CMakeCache.txt" ] || echo "== $preset: configure"
if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log" >&2
  echo "== $preset: configure FAILED (log: $log)" >&2
  exit 1
fi
configured=$(wc -l <"$log")
if cmake --build --preset "$preset" -j"$jobs" -- --no-print-directory 2>&1 | tee -a "$log" | progress; then
  echo "== $preset: build done in $((SECONDS - start))s (log: $log)"
else
  # What a person needs: every line that is not a progress line, errors and warnings in full.
  tail -n +"$((configured + 1))" "$log" | grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating|Making)' >&2 || true
  echo "== $preset: build FAILED after $((SECONDS - start))s (log: $log)" >&2
  exit 1
fi
