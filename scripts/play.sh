#!/usr/bin/env bash
# play.sh [MEDIA]: sets up, builds, and plays a clip through the module (the sample clip
# that the build makes, without an argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
DAX_BUILD_DIR=$PWD/build/default exec node examples/play.js "$@"
