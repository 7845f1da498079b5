#!/usr/bin/env bash
# test.sh [PRESET...]: sets up, builds and runs every test of each preset (default:
# "default"). asan runs the native tests and the engine-hosted ones under AddressSanitizer
# and UndefinedBehaviorSanitizer; tsan runs the native concurrent tests under
# ThreadSanitizer (the stock engine is not instrumented for it).
#
# It prints a line per stage with its sums, and every failure in full. The whole record of
# each preset stays in build/PRESET/logs/: build.log (configure and build), exports.log,
# native.log (CTest's output, every case's line) and engine.tap (TAP of the engine-hosted
# tests, with all they printed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default)
status=0
passed=0
failed=0

# native_failures LOG: the output of every failed CTest case in LOG, status line first.
native_failures() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = $0 !~ / Passed +[0-9.]+ sec$/ }
    /^ +Start +[0-9]+: / || /^[0-9]+% tests passed/ { show = 0 }
    show' "$1"
}

# count_native: on a terminal, one line that counts the CTest cases as they end.
count_native() {
  if [ -t 1 ]; then
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { printf "\r\033[K  native tests: %s", $1; fflush() } END { printf "\r\033[K" }'
  else
    cat >/dev/null
  fi
}

# tap_failures TAP: every failed test in TAP as "outer > inner (file:line:column): error",
# leaving out the parents that failed only through their subtests.
tap_failures() {
  awk '
    function depth(line) { match(line, /^ */); return RLENGTH / 4 }
    /^ *# Subtest: / { d = depth($0); name[d] = $0; sub(/^ *# Subtest: /, "", name[d]); next }
    /^ *not ok [0-9]+ - / {
      d = depth($0); path = ""
      for (i = 0; i <= d; i++) path = path (i ? " > " : "") name[i]
      pending = 1; parent = 0; where = ""; why = ""; next
    }
    pending && /failureType: .subtestsFailed./ { parent = 1 }
    pending && /^ *location: / { where = $0; sub(/^ *location: ./, "", where); sub(/.$/, "", where)
      sub("^" root "/", "", where) }
    pending && why == "|-" { why = $0; sub(/^ */, "", why) }
    pending && /^ *error: / { why = $0; sub(/^ *error: /, "", why); if (why != "|-") gsub(/^.|.$/, "", why) }
    pending && /^ *\.\.\.$/ {
      if (!parent) print path (where != "" ? " (" where ")" : "") (why != "" ? ": " substr(why, 1, 160) : "")
      pending = 0
    }' \
    root="$root" "$1"
}

# note_failures WHERE: the names on stdin, each as "WHERE: NAME", for the run's closing
# summary (DAX_TEST_FAILURES, when a caller collects them).
note_failures() {
  [ -n "${DAX_TEST_FAILURES:-}" ] || { cat >/dev/null; return 0; }
  sed "s|^|$1: |" >>"$DAX_TEST_FAILURES"
}

# add_counts PASSED FAILED: adds one stage's counts to the sums.
add_counts() {
  passed=$((passed + $1))
  failed=$((failed + $2))
}

for preset in "${presets[@]}"; do
  build=$root/build/$preset
  logs=build/$preset/logs
  bash scripts/build.sh "$preset"
  if bash scripts/check_exports.sh "$build/lib/libdaxplayer_napi.so" >"$logs/exports.log" 2>&1; then
    echo "== $preset: $(cat "$logs/exports.log")"
  else
    cat "$logs/exports.log"
    status=1
  fi

  label=()
  [ "$preset" = tsan ] && label=(-L concurrent)
  start=$SECONDS
  ctest --preset "$preset" -j"$(nproc)" "${label[@]}" --timeout 300 2>&1 | tee "$logs/native.log" | count_native ||
    status=1
  summary=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$logs/native.log")
  if [ -n "$summary" ]; then
    read -r f total <<<"$summary"
    add_counts $((total - f)) "$f"
    if [ "$f" -ne 0 ]; then
      native_failures "$logs/native.log"
      note_failures "$preset native" < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*\([^0-9]*[^0-9 ]\) .*/\1: \2/p' "$logs/native.log")
    fi
    echo "== $preset: native tests: $((total - f)) passed, $f failed in $((SECONDS - start))s (log: $logs/native.log)"
  else
    cat "$logs/native.log"
    echo "== $preset: native tests did not run (log: $logs/native.log)"
    status=1
  fi

  [ "$preset" = tsan ] && continue
  env_vars=(DAX_BUILD_DIR="$build")
  if [ "$preset" = asan ]; then
    env_vars+=(LD_PRELOAD="$(gcc -print-file-name=libasan.so)"
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
      LSAN_OPTIONS="suppressions=$root/test/lsan_engine.supp:print_suppressions=0:use_tls=0"
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
  fi
  mapfile -t files < <(find test -name '*.test.js' -not -path '*/node_modules/*' | sort)
  start=$SECONDS
  # The reporter for people on stdout prints the failures; the TAP file keeps everything.
  env "${env_vars[@]}" node --test --test-timeout=300000 \
    --test-reporter="$root/scripts/test_reporter.mjs" --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$logs/engine.tap" "${files[@]}" || status=1
  p=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$logs/engine.tap" | tail -1)
  f=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$logs/engine.tap" | tail -1)
  add_counts "${p:-0}" "${f:-0}"
  # A parent fails with its subtests; the deepest failures name what broke.
  [ "${f:-0}" -eq 0 ] || note_failures "$preset engine" < <(tap_failures "$logs/engine.tap")
  echo "== $preset: engine-hosted tests: ${p:-0} passed, ${f:-0} failed in $((SECONDS - start))s (log: $logs/engine.tap)"
  [ -n "$p" ] || status=1
done
[ -z "${DAX_TEST_TALLY:-}" ] || echo "$passed $failed" >>"$DAX_TEST_TALLY"
echo "test.sh: $passed passed, $failed failed"
exit $status
