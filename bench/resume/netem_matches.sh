#!/bin/bash
# Four bots play a 60-second time match at real speed through rumble-netem, one room server
# and one proxy per match, on loopback: for each link profile and seed, whether the match ended
# with the winner every client agrees on and every client still in, the proxy's bytes per
# client per second, and (with a cut) how long after the link came back the cut client's state
# reached another client.
#
#   bench/resume/netem_matches.sh [BUILD_DIR] [--seeds N] [--first SEED] [--parallel P] [--profiles good,bad,terrible]
#
# Real-speed matches take about 80 s each: run them a few at a time (--parallel, default 4).
# One line per match on stdout, then a summary per profile. Slow and long: not part of CI.
set -u
build=build
seeds=20
first=1
parallel=4
profiles=good,bad,terrible
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --first) first=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --profiles) profiles=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for tool in server/rumble-server tools/netem/rumble-netem app/rumble; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build first (bash scripts/build.sh $build)" >&2; exit 2; }
done

profile_args() {
  case "$1" in
    good) echo "--both delay=50,jitter=20,loss=0.01" ;;
    bad) echo "--both delay=150,jitter=50,loss=0.05,dup=0.01,reorder=0.02,reorderms=40" ;;
    terrible) echo "--both delay=300,jitter=100,loss=0.10,dup=0.01 --cut 1@20+10" ;;
    *) echo "unknown profile $1" >&2; return 1 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Waits (bounded) for a line matching $2 in file $1 and prints it.
wait_line() {
  for _ in $(seq 1 100); do
    line=$(grep -m1 "$2" "$1" 2>/dev/null) && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}

one_match() {
  local profile=$1 seed=$2 dir="$work/$1.$2"
  mkdir -p "$dir"
  "$build/server/rumble-server" --bind 127.0.0.1 --port 0 --threads 1 >"$dir/server.log" 2>&1 &
  local server=$!
  local port
  port=$(wait_line "$dir/server.log" "listening on" | sed -E 's/.*listening on [0-9.]+:([0-9]+).*/\1/')
  if [ -z "$port" ]; then
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
    echo "$profile $seed FAIL the room server did not start"
    return
  fi
  # shellcheck disable=SC2046
  "$build/tools/netem/rumble-netem" --listen 127.0.0.1:0 --to "127.0.0.1:$port" $(profile_args "$profile") \
    --seed "$seed" >"$dir/netem.out" 2>"$dir/netem.err" &
  local proxy=$!
  local via
  via=$(wait_line "$dir/netem.out" "rumble-netem on" | sed -E 's/rumble-netem on //')
  local start=$SECONDS
  "$build/app/rumble" demo --server "$via" --mode time --goal 60 --speed 1 --seed "$seed" --json \
    >"$dir/demo.json" 2>"$dir/demo.err"
  local rc=$? wall=$((SECONDS - start))
  kill "$proxy" 2>/dev/null; wait "$proxy" 2>/dev/null
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  local bytes back
  bytes=$(sed -nE 's/.* ([0-9]+) bytes per client per second.*/\1/p' "$dir/netem.err")
  back=$(sed -nE "s/.*state reached another client ([0-9.]+) s after its cut ended.*/\1/p" "$dir/netem.err")
  grep -q "reached no other client after its cut" "$dir/netem.err" && back=never
  if [ $rc -eq 0 ]; then
    local winner left
    winner=$(sed -nE 's/.*"winner":"([^"]*)".*/\1/p' "$dir/demo.json")
    left=$(sed -nE 's/.*"left":\[([^]]*)\].*/\1/p' "$dir/demo.json")
    echo "$profile $seed OK winner=$winner left=[${left}] bytes=${bytes:-?} back=${back:--} wall=${wall}s"
  else
    echo "$profile $seed FAIL $(grep -m1 'demo failed' "$dir/demo.err" | sed 's/^demo failed: //') bytes=${bytes:-?} back=${back:--} wall=${wall}s"
  fi
}

results="$work/results"
: >"$results"
IFS=, read -r -a wanted <<<"$profiles"
jobs_running=0
for profile in "${wanted[@]}"; do
  profile_args "$profile" >/dev/null || exit 2
  for seed in $(seq "$first" $((first + seeds - 1))); do
    one_match "$profile" "$seed" | tee -a "$results" &
    jobs_running=$((jobs_running + 1))
    if [ $jobs_running -ge "$parallel" ]; then wait -n; jobs_running=$((jobs_running - 1)); fi
  done
done
wait

echo
echo "| profile | matches | right winner, every client in | median bytes per client per second | link back to first relayed state (median, worst) |"
echo "|---|---|---|---|---|"
for profile in "${wanted[@]}"; do
  awk -v p="$profile" '
    $1 == p { n++; if ($3 == "OK" && $0 ~ /left=\[\]/) good++;
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^bytes=[0-9]+$/) { sub("bytes=", "", $i); b[++nb] = $i }
        if ($i ~ /^back=/) { v = $i; sub("back=", "", v); if (v == "never") never++; else if (v != "-") t[++nt] = v }
      } }
    function median(a, k,   i, j, x) { for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j+1] = a[j]; a[j+1] = x }
      return k ? (k % 2 ? a[(k+1)/2] : (a[k/2] + a[k/2+1]) / 2) : "-" }
    END {
      mb = median(b, nb); mt = median(t, nt); worst = nt ? t[nt] : "-";
      back = nt ? sprintf("%.2f s, %.2f s", mt, worst) : "-"; if (never) back = back sprintf(" (%d never)", never);
      printf "| %s | %d | %d/%d | %s | %s |\n", p, n, good, n, mb, back }' "$results"
done
