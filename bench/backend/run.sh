#!/usr/bin/env bash
# Load benchmark of rumble-backend on loopback: room "Check", the leaderboard with 10,000
# users and a login (argon2id), each at every connection count given, then the CPU cost of
# one login alone.
#   bench/backend/run.sh [BUILD_DIR] [DURATION] [CONNECTIONS...]     (default: 10s 16 1000)
# RUMBLE_BENCH_THREADS sets --threads (default: the backend's own); RUMBLE_BENCH_BACKEND_FLAGS
# adds flags.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
duration="${2:-10s}"
shift $(( $# > 2 ? 2 : $# )) || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(16 1000)
backend="$build/backend/rumble-backend"
seed="$build/bench/backend/rumble-backend-seed"
password_bench="$build/bench/backend/rumble_backend_password_bench"
for tool in "$backend" "$seed" "$password_bench"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets rumble-backend, rumble-backend-seed and rumble_backend_password_bench" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

credential="bench:$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$credential" > "$work/credential"
chmod 600 "$work/credential"
export RUMBLE_BENCH_AUTH="Basic $(printf '%s' "$credential" | base64 -w0)"

"$seed" "$work/backend.db" 10000 BENCH1
thread_flags=()
[ -n "${RUMBLE_BENCH_THREADS:-}" ] && thread_flags=(--threads "$RUMBLE_BENCH_THREADS")
"$backend" --bind 127.0.0.1 --port 0 --db "$work/backend.db" "${thread_flags[@]}" \
  --max-connections-per-address 100000 --no-access-log --credential-file "$work/credential" ${RUMBLE_BENCH_BACKEND_FLAGS:-} 2> "$work/backend.log" &
pid=$!
port=""
for _ in $(seq 1 500); do
  port="$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/backend.log" | sed 's/.*://' || true)"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/backend.log" >&2; exit 1; }
  sleep 0.02
done
[ -n "$port" ] || { echo "rumble-backend did not start" >&2; cat "$work/backend.log" >&2; exit 1; }
base="http://127.0.0.1:$port"

run() {
  local name="$1" connections="$2" path="$3"
  local out
  # Logins wait for a hash slot, so a reply may take seconds under 1,000 connections.
  out="$(wrk -t 4 -c "$connections" -d "$duration" --timeout 10s --latency -s "$here/auth.lua" "$base$path")"
  local rps p99 non2xx errors
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  non2xx="$(awk '/Non-2xx/ {print $5}' <<<"$out")"
  errors="$(awk '/Socket errors/ {print $3, $4, $5, $6, $7, $8, $9, $10}' <<<"$out")"
  printf '%-12s %5s conns %10s req/s   p99 %8s   non-2xx %s %s\n' "$name" "$connections" "$rps" "$p99" \
    "${non2xx:-0}" "${errors:+  socket errors: $errors}"
}

echo "rumble-backend on $base, wrk -t 4 -d $duration, access log off, ${RUMBLE_BENCH_THREADS:-default} request threads"
for c in "${counts[@]}"; do
  run "Check" "$c" "/UpdatePlayersNumbers.php?code=BENCH1&mode=Check"
  run "leaderboard" "$c" "/getdata.php"
  run "login" "$c" "/checkuser.php?username=player1&password=bench"
done

kill "$pid"; wait "$pid" || true; pid=""

"$password_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_mean/ {printf "login check  %s %s wall, %s %s CPU;", $2, $3, $4, $5; for (i = 7; i <= NF; i++) printf " %s", $i; print ""}'
