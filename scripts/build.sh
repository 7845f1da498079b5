#!/usr/bin/env bash
# build.sh PRESET: configures and builds one preset into build/PRESET. It shows the build's
# progress (one line that updates on a terminal, a line at every fifth of the way
# otherwise) and, when a step fails, the compiler's and the linker's messages in full. The
# whole output stays in build/PRESET/logs/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
logs=build/$preset/logs
log=$logs/build.log
mkdir -p "$logs"
tty=0
[ -t 1 ] && tty=1
start=$SECONDS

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
if cmake --build --preset "$preset" -j"$(nproc)" -- --no-print-directory 2>&1 | tee -a "$log" | progress; then
  echo "== $preset: build done in $((SECONDS - start))s (log: $log)"
else
  # What a person needs: every line that is not a progress line, errors and warnings in full.
  tail -n +"$((configured + 1))" "$log" | grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating|Making)' >&2 || true
  echo "== $preset: build FAILED after $((SECONDS - start))s (log: $log)" >&2
  exit 1
fi
