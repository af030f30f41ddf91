#!/usr/bin/env bash
# Configures (once) and builds the project into ./build with Ninja and ccache.
# With target names as arguments only those are built (with what they need),
# without any everything: the program, the tests and the benchmarks.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VLM_BUILD_DIR:-$top/build}"
type="${VLM_BUILD_TYPE:-Debug}"

"$top/tools/deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Clones in other folders share their cache hits: paths below the checkout
# are hashed relative to it, and the working folder is not hashed.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VLM_CMAKE_ARGS:-}
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}" -- ${VLM_NINJA_ARGS:-}
