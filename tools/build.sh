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
# The test programs use precompiled headers, which ccache caches only when
# told that their macros and time stamps may be taken as they are.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# clang compiles this code markedly faster than GCC, and more so with the
# precompiled headers it reads lazily; a new build folder takes it unless
# CXX names another compiler.
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
  export CXX=clang++
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VLM_CMAKE_ARGS:-}
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}" -- ${VLM_NINJA_ARGS:-}
