#!/usr/bin/env bash
# check_exports.sh MODULE: the module's defined dynamic symbols must be exactly the names
# of ohos/exports.map, nothing more and nothing missing.
set -euo pipefail
cd "$(dirname "$0")/.."
module=${1:?module path}
expected=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' ohos/exports.map | sort)
actual=$("${NM:-nm}" -D --defined-only "$module" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols of $module differ from ohos/exports.map:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "exports: $(echo "$actual" | wc -l) names, as listed"
