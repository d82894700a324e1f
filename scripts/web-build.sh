#!/usr/bin/env bash
# The web build: installs what it needs, builds the libraries from Debian's source packages
# with emscripten once into a cache folder, then the game into build-web/site/ (index.html,
# index.js, index.wasm, index.data, and a .gz of each for servers that send them compressed).
#   web-build.sh [BUILD_DIR]   (default build-web)
# RUMBLE_WEB_CACHE: the cache folder (default ~/.cache/rumble-web); RUMBLE_JOBS: compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-web}"
cache="${RUMBLE_WEB_CACHE:-$HOME/.cache/rumble-web}"
jobs="${RUMBLE_JOBS:-$(nproc)}"

# The libraries come from the source packages of the archive the machine installs from.
if ! grep -rqs "^Types:.*deb-src\|^deb-src " /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src=/etc/apt/sources.list.d/debian.sources
  if [ ! -f "$src" ]; then
    echo "web-build: no deb-src entry and no $src to make one from; add deb-src lines for your archive" >&2
    exit 1
  fi
  echo "web-build: adding deb-src entries for the archive of $src"
  SUDO=""; if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  sed 's/^Types: deb$/Types: deb-src/' "$src" | $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  $SUDO apt-get update -q
fi
bash scripts/install-deps.sh --web

# Debian's emscripten runs on whatever node is installed, with Debian's own node modules.
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS=--no-experimental-fetch
export RUMBLE_JOBS="$jobs"

start=$SECONDS
bash scripts/web-deps.sh "$cache/prefix"
echo "web-build: libraries ready in $((SECONDS - start)) s"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DRUMBLE_WEB_PREFIX="$cache/prefix" >/dev/null
cmake --build "$dir" -j "$jobs"

site="$dir/site"
for f in index.html index.js index.wasm index.data; do
  gzip -9 -k -f "$site/$f"
done
ls -l "$site" | awk 'NR > 1 {printf "web-build: %-16s %9d bytes\n", $9, $5}'
