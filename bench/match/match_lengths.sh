#!/usr/bin/env bash
# Match lengths of bot matches: every shipped map, a number of seeds each, in memory (so each
# seed replays the same match). Prints per map the median and longest simulated match, in
# how many matches every bot scored at least once, and how often a bot fell off the map (the
# same match's log, played again).
#   match_lengths.sh [RUMBLE_BINARY] [SEEDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rumble="${1:-build/app/rumble}"
seeds="${2:-20}"
printf '| map | matches | median s | longest s | every bot scored | falls per match | failed |\n|---|---|---|---|---|---|---|\n'
for file in assets/Maps/*.json; do
  map="$(basename "$file" .json)"
  lengths=()
  all=0
  falls=0
  failed=0
  for seed in $(seq 1 "$seeds"); do
    if ! out="$("$rumble" demo --transport memory --seed "$seed" --map "$map" --json 2>/dev/null)"; then
      failed=$((failed + 1))
      continue
    fi
    lengths+=("$(jq -r '.seconds_simulated' <<<"$out")")
    if [ "$(jq '[.scores[]] | all(. > 0)' <<<"$out")" = true ]; then all=$((all + 1)); fi
    falls=$((falls + $("$rumble" demo --transport memory --seed "$seed" --map "$map" 2>/dev/null | grep -c ' fell off the map$' || true)))
  done
  n=${#lengths[@]}
  if [ "$n" -eq 0 ]; then
    printf '| %s | 0 | - | - | - | - | %d |\n' "$map" "$failed"
    continue
  fi
  sorted="$(printf '%s\n' "${lengths[@]}" | sort -g)"
  median="$(awk -v n="$n" '{ v[NR] = $1 } END { if (n % 2) print v[(n + 1) / 2]; else print (v[n / 2] + v[n / 2 + 1]) / 2 }' <<<"$sorted")"
  longest="$(tail -n 1 <<<"$sorted")"
  printf '| %s | %d | %.0f | %.0f | %d / %d | %.1f | %d |\n' "$map" "$n" "$median" "$longest" "$all" "$n" "$(awk -v f="$falls" -v n="$n" 'BEGIN { print f / n }')" "$failed"
done
