#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds: fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRUMBLE_BUILD_FUZZ=ON -DRUMBLE_BUILD_TESTS=OFF -DRUMBLE_BUILD_BENCH=OFF >/dev/null
# Only the fuzz targets (each fuzz/<area>/ defines one executable named fuzz_*) and what they need.
targets=$(sed -n 's/^add_executable(\(fuzz_[A-Za-z0-9_]*\).*/\1/p' fuzz/*/CMakeLists.txt)
cmake --build build-fuzz -j "$(nproc)" --target $targets
for name in $targets; do
  target=$(find build-fuzz/fuzz -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$target" ] || { echo "fuzz target $name was not built" >&2; exit 1; }
  corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
  seeds="fuzz/$(basename "$(dirname "$target")")/seeds"
  echo "-- $name for ${seconds}s"
  if [ -d "$seeds" ]; then "$target" -max_total_time="$seconds" "$corpus" "$seeds" 2>&1 | tail -n 3
  else "$target" -max_total_time="$seconds" "$corpus" 2>&1 | tail -n 3; fi
done
