#!/usr/bin/env bash
# Configures (once) and builds the project into ./build with Ninja and ccache.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VLM_BUILD_DIR:-$top/build}"
type="${VLM_BUILD_TYPE:-Debug}"

"$top/tools/deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VLM_CMAKE_ARGS:-}
fi
cmake --build "$build" -- ${VLM_NINJA_ARGS:-}
