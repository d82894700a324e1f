#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds: fuzz.sh [SECONDS]
# A target's seeds are its folder's seeds/ and the folders of real files that seed_folders
# names (one per line, from the top of the tree); what the runs find stays in build-fuzz/corpus.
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
  area="fuzz/$(basename "$(dirname "$target")")"
  seeds=()
  [ -d "$area/seeds" ] && seeds+=("$area/seeds")
  if [ -f "$area/seed_folders" ]; then
    while IFS= read -r folder; do [ -n "$folder" ] && seeds+=("$folder"); done < "$area/seed_folders"
  fi
  echo "-- $name for ${seconds}s"
  log="build-fuzz/corpus/$name.log"
  status=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  # Executions, coverage and corpus at the end, and the peak memory.
  grep -aE "^#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $name found a fault (the input is named above)" >&2
    exit 1
  fi
done
