#!/usr/bin/env bash
# test.sh [PRESET...]: sets up, builds and runs every test of each preset (default:
# "default"). asan runs the native tests and the engine-hosted ones under AddressSanitizer
# and UndefinedBehaviorSanitizer; tsan runs the native concurrent tests under
# ThreadSanitizer (the stock engine is not instrumented for it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default)
status=0
passed=0
failed=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# tally: adds the counts of the runner output in $out to passed and failed.
tally() {
  local p f
  p=$(sed -n 's/^.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' "$out" | awk '{print $1-$2}')
  f=$(sed -n 's/^.* tests passed, \([0-9]*\) tests failed out of [0-9]*$/\1/p' "$out")
  [ -n "$p" ] || p=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$out" | tail -1)
  [ -n "$f" ] || f=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$out" | tail -1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}
for preset in "${presets[@]}"; do
  echo "== $preset: build"
  bash scripts/build.sh "$preset"
  build=$root/build/$preset
  bash scripts/check_exports.sh "$build/lib/libdaxplayer_napi.so" || status=1

  echo "== $preset: native tests"
  label=()
  [ "$preset" = tsan ] && label=(-L concurrent)
  ctest --preset "$preset" -j"$(nproc)" "${label[@]}" --timeout 300 2>&1 | tee "$out" || status=1
  tally

  [ "$preset" = tsan ] && continue
  echo "== $preset: engine-hosted tests"
  env_vars=(DAX_BUILD_DIR="$build")
  if [ "$preset" = asan ]; then
    env_vars+=(LD_PRELOAD="$(gcc -print-file-name=libasan.so)"
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
      LSAN_OPTIONS="suppressions=$root/test/lsan_engine.supp:print_suppressions=0:use_tls=0"
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
  fi
  mapfile -t files < <(find test -name '*.test.js' -not -path '*/node_modules/*' | sort)
  env "${env_vars[@]}" node --test --test-timeout=300000 "${files[@]}" 2>&1 | tee "$out" || status=1
  tally
done
[ -z "${DAX_TEST_TALLY:-}" ] || echo "$passed $failed" >>"$DAX_TEST_TALLY"
echo "test.sh: $passed passed, $failed failed"
exit $status
