#!/usr/bin/env bash
# play.sh [MEDIA] [options]: sets up, builds, and plays a clip through the module (the
# sample clip that the build makes, without an argument). Paths in the arguments are the
# caller's: play.js runs in the folder play.sh was called from. DAX_PRESET picks the build
# (default: "default").
set -euo pipefail
caller=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${DAX_PRESET:-default}
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh "$preset"
cd "$caller"
DAX_BUILD_DIR=$root/build/$preset exec node "$root/examples/play.js" "$@"
