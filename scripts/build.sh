#!/usr/bin/env bash
# Configures and builds one build tree: build.sh [DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"; shift || true
jobs="${RUMBLE_JOBS:-$(nproc)}"
launcher=()
# ccache, where installed, makes a rebuild of an unchanged tree cheap; paths inside the
# source tree are hashed relative to it, so clones in other folders share the cache.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
