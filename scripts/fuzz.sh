#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds: fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
bash scripts/build.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DRUMBLE_BUILD_FUZZ=ON \
  -DRUMBLE_BUILD_TESTS=OFF -DRUMBLE_BUILD_BENCH=OFF
shopt -s nullglob
for target in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
  seeds="fuzz/$(basename "$(dirname "$target")")/seeds"
  echo "-- $name for ${seconds}s"
  if [ -d "$seeds" ]; then "$target" -max_total_time="$seconds" "$corpus" "$seeds" 2>&1 | tail -n 3
  else "$target" -max_total_time="$seconds" "$corpus" 2>&1 | tail -n 3; fi
done
