#!/usr/bin/env bash
# The room service's scaling figures in one run on this machine: rumble-loadgen against the
# forwarding-only relay and against rumble-server on 1, 2, 4 and 8 shards and with its default
# shards for each room count, then two servers sharing a redis-server. One JSON line per run,
# labelled.
#   bench/loadgen/scaling.sh [BUILD_DIR] [SECONDS] [ROOMS...]
# SCALING_THREADS="1 default" runs only those shard counts; SCALING_REDIS=0 skips the Redis rows.
set -euo pipefail
build="${1:-build}"; seconds="${2:-5}"; shift 2 || true
rooms=("$@"); [ ${#rooms[@]} -eq 0 ] && rooms=(250 1000 2000 4000)
server="$build/server/rumble-server"; relay="$build/bench/loadgen/rumble-bare-relay"; loadgen="$build/bench/loadgen/rumble-loadgen"
port="${SCALING_PORT:-27100}"
pids=()
# The load generator stands in for phones on other machines. Where the machine has the cores,
# the servers and the generator each get their own share of them, so that neither's threads
# wait for the other's; on a smaller machine they share every core, and the figures say so.
# SCALING_SERVER_CPUS and SCALING_LOADGEN_CPUS (taskset lists) choose the shares.
cpu_list() {  # "0-3,8" -> "0 1 2 3 8"
  local part parts out=(); IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then for ((i = ${part%-*}; i <= ${part#*-}; i++)); do out+=("$i"); done; else out+=("$part"); fi
  done
  echo "${out[*]}"
}
read -ra cpus <<<"$(cpu_list "$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)")"
half=$(( (${#cpus[@]} + 1) / 2 ))
if [ "${#cpus[@]}" -ge 4 ]; then
  server_cpus="${SCALING_SERVER_CPUS:-$(IFS=,; echo "${cpus[*]:0:half}")}"
  loadgen_cpus="${SCALING_LOADGEN_CPUS:-$(IFS=,; echo "${cpus[*]:half}")}"
else
  server_cpus="${SCALING_SERVER_CPUS:-$(IFS=,; echo "${cpus[*]}")}"; loadgen_cpus="${SCALING_LOADGEN_CPUS:-$server_cpus}"
fi
server_cores=$(read -ra c <<<"$(cpu_list "$server_cpus")"; echo "${#c[@]}")
if [ "$server_cpus" = "$loadgen_cpus" ]; then
  echo "the servers and the load generator share cores $server_cpus: too few to give each its own, so each waits for the other's threads"
else
  echo "servers on cores $server_cpus, load generator on cores $loadgen_cpus"
fi
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; pids=(); }
trap stop EXIT
# Other work on the machine shows in every figure: the load average opens and closes the run.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
trap 'stop; echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT
run() {  # label, loadgen arguments...
  local label="$1"; shift
  local out err; err=$(mktemp)
  if out=$(taskset -c "$loadgen_cpus" "$loadgen" --seconds "$seconds" --warmup 2 --json "$@" 2>"$err"); then echo "$label $out"; else echo "$label failed:"; tail -n 9 "$err" | sed 's/^/  /'; fi
  rm -f "$err"
}
limit=4095  # ENet's peers per host: a shard (or the relay) serves at most this many clients
for r in "${rooms[@]}"; do
  clients=$((r * 4))
  if [ "$clients" -le "$limit" ]; then
    taskset -c "$server_cpus" "$relay" --port "$port" --max-peers "$limit" >/dev/null 2>&1 & pids+=($!); sleep 0.3
    run "relay R=$r" --bare --rooms "$r" --server "127.0.0.1:$port" --server-pid "${pids[0]}"
    stop
  else
    echo "relay R=$r skipped: $clients clients, one host takes $limit"
  fi
  for t in ${SCALING_THREADS:-1 2 4 8 default}; do
    # "default": as a user starts it, one shard per core it may run on (at most 16).
    threads=(--threads "$t"); shards="$t"
    if [ "$t" = default ]; then threads=(); shards=$(( server_cores < 16 ? server_cores : 16 )); fi
    # The front door holds its own rooms' members and the clients passing through.
    if [ $((clients / shards + 64)) -gt "$limit" ]; then echo "server T=$t R=$r skipped: $((clients / shards)) clients a shard"; continue; fi
    taskset -c "$server_cpus" "$server" --bind 127.0.0.1 --port "$port" "${threads[@]}" --max-peers "$limit" --max-peers-per-address "$limit" --max-pending-per-address 0 --max-half-open-per-address 0 --half-open-without-cookie 4095 \
      --max-seats-per-address 0 \
      --status-seconds 3600 >/dev/null 2>&1 & pids+=($!); sleep 0.3
    run "server T=$t R=$r" --rooms "$r" --server "127.0.0.1:$port" --server-pid "${pids[0]}"
    stop
  done
done
if [ "${SCALING_REDIS:-1}" != 0 ] && command -v redis-server >/dev/null; then
  redis_port=$((port + 100)); key=$(mktemp); head -c 32 /dev/urandom > "$key"
  for r in "${rooms[@]}"; do
    t=4
    if [ $((r * 4 / (2 * t) + 64)) -gt "$limit" ]; then echo "redis 2x$t R=$r skipped"; continue; fi
    taskset -c "$server_cpus" redis-server --port "$redis_port" --bind 127.0.0.1 --save "" --appendonly no >/dev/null 2>&1 & pids+=($!); sleep 0.3
    for i in 0 1; do
      taskset -c "$server_cpus" "$server" --bind 127.0.0.1 --port $((port + 10 * i)) --threads "$t" --directory "redis://127.0.0.1:$redis_port" \
        --cluster-key "$key" --max-peers "$limit" --max-peers-per-address "$limit" --max-pending-per-address 0 --max-half-open-per-address 0 --half-open-without-cookie 4095 --max-seats-per-address 0 --status-seconds 3600 >/dev/null 2>&1 &
      pids+=($!)
    done
    sleep 1
    run "redis 2x$t R=$r" --rooms "$r" --server "127.0.0.1:$port,127.0.0.1:$((port + 10))" --server-pid "${pids[1]},${pids[2]}"
    stop
  done
  rm -f "$key"
fi
