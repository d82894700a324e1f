#!/usr/bin/env bash
# The room service's hostile-input attacks at full size, on loopback, against one build:
#   bash bench/hostile/attacks.sh BUILD [TOOLS_BUILD] [ATTACK...]
# BUILD gives rumble-server and rumble (the demo); TOOLS_BUILD (default BUILD) gives
# rumble-hostile and rumble-netem, so an older build can be measured with today's attacks.
# ATTACK: idle half-open squat redirects redis-placements tokens refused-token calls replays
# (default: all). SERVER_ARGS are added to every server's options. Each attack prints its
# figures as JSON lines; every process started here is ended by its id, and every attack stops
# by itself.
set -uo pipefail
build="$(cd "${1:?build folder}" && pwd)"
tools="$(cd "${2:-$1}" && pwd)"
shift $(($# >= 2 ? 2 : 1))
attacks=("$@")
[ ${#attacks[@]} -eq 0 ] && attacks=(idle half-open squat redirects redis-placements tokens refused-token calls replays)
server="$build/server/rumble-server"
demo="$build/app/rumble"
hostile="$tools/tools/hostile/rumble-hostile"
netem="$tools/tools/netem/rumble-netem"
work="$(mktemp -d -t rumble-hostile.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free base port with the 15 after it free too (UDP).
base_port() { python3 -c 'import random; print(random.randrange(20000, 60000, 20))'; }

# start_server NAME ARGS...: the server's pid in $last_pid; its log in $work/NAME.log.
start_server() {
  local name="$1"; shift
  "$server" --bind 127.0.0.1 --status-seconds 1 "$@" ${SERVER_ARGS:-} >"$work/$name.log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
  sleep 1.5
}

stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

rss_mb() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# A relay with a round trip of 2 × delay ms in front of PORT; its address in $relay.
start_relay() {
  "$netem" --listen 127.0.0.1:0 --to "127.0.0.1:$1" --both "delay=$2" >"$work/netem$1.log" 2>&1 &
  pids+=("$!")
  relay_pid=$!
  for _ in $(seq 50); do
    relay=$(sed -n 's/^rumble-netem on //p' "$work/netem$1.log" | head -1)
    [ -n "$relay" ] && return
    sleep 0.1
  done
}

# demo_ok SERVER [SPEED]: 1 when a demo match over that server ends normally. Real speed
# (1) where the frame between the connect and the client's first word matters.
# A failed demo's last words go to the standard error.
demo_ok() {
  if timeout 300 "$demo" demo --server "$1" --json --speed "${2:-4}" >/dev/null 2>"$work/demo.err"; then
    echo 1
  else
    echo 0
    tail -n 3 "$work/demo.err" >&2
  fi
}

for attack in "${attacks[@]}"; do
  port=$(base_port)
  case "$attack" in
    idle)  # completed handshakes that never say hello
      for size in "1000 125" "128 16"; do
        set -- $size
        start_server idle --port "$port"
        s=$last_pid
        "$hostile" idle --server "127.0.0.1:$port" --hosts "$1" --addresses "$2" --seconds 200 --from 127.0.1.1 >"$work/idle.out" &
        pids+=("$!")
        f=$!
        sleep 3
        "$hostile" late-hello --server "127.0.0.1:$port" --tries 10 --delay-ms 20
        ok=0
        for _ in 1 2 3; do ok=$((ok + $(demo_ok "127.0.0.1:$port" 1))); done
        echo "{\"attack\":\"idle-demo\",\"hosts\":$1,\"addresses\":$2,\"demos_ok\":$ok,\"of\":3}"
        kill "$f" 2>/dev/null
        stop "$s"
      done ;;
    half-open)  # forged connects against a 100 ms round trip
      for from in 250 8; do
        start_server half --port "$port"
        s=$last_pid
        start_relay "$port" 50
        "$hostile" forge --server "127.0.0.1:$port" --rate 700 --addresses "$from" --from 127.0.0.2 --seconds 80 >/dev/null &
        pids+=("$!")
        f=$!
        sleep 2
        "$hostile" probe --server "$relay" --tries 2 --wait 10
        echo "{\"attack\":\"half-open-demo\",\"addresses\":$from,\"demos_ok\":$(demo_ok "$relay"),\"of\":1}"
        kill "$f" 2>/dev/null
        stop "$relay_pid"
        stop "$s"
      done ;;
    squat)  # one connection keeps a room of another shard full
      start_server squat --port "$port"
      "$hostile" squat --server "127.0.0.1:$port" --tries 30 --from 127.0.1.1
      stop "$last_pid" ;;
    redirects)  # the in-process directory: placements never claimed
      start_server redirects --port "$port"
      s=$last_pid
      before=$(rss_mb "$s")
      "$hostile" redirects --server "127.0.0.1:$port" --addresses 4 --per-address 8 --from 127.0.1.1 --seconds 30 --honest 0
      after=$(rss_mb "$s")
      sleep 60
      later=$(rss_mb "$s")
      honest=$("$hostile" redirects --server "127.0.0.1:$port" --addresses 1 --per-address 1 --from 127.0.2.1 --seconds 0.1 --honest 16)
      echo "{\"attack\":\"redirects-memory\",\"rss_mb_before\":$before,\"rss_mb_after\":$after,\"rss_mb_60s_later\":$later}"
      echo "$honest"
      stop "$s" ;;
    redis-placements)  # on Redis: placements never claimed leave keys without expiry
      command -v redis-server >/dev/null || { echo '{"attack":"redis-placements","skipped":"no redis-server"}'; continue; }
      rport=$((port + 17))
      redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$work" >"$work/redis.log" 2>&1 &
      r=$!
      pids+=("$r")
      sleep 1
      head -c 48 /dev/urandom | base64 >"$work/cluster.key"
      start_server rp --port "$port" --directory "redis://127.0.0.1:$rport" --cluster-key "$work/cluster.key"
      s=$last_pid
      "$hostile" redirects --server "127.0.0.1:$port" --addresses 4 --per-address 8 --from 127.0.1.1 --seconds 30 --honest 0
      keyspace() { redis-cli -p "$rport" info keyspace | sed -n 's/^db0:keys=\([0-9]*\),expires=\([0-9]*\).*/\1 \2/p'; }
      read -r keys expires <<<"$(keyspace)"
      start=$(date +%s.%N)
      redis-cli -p "$rport" --latency-history -i 1 >/dev/null 2>&1 & lat=$!; pids+=("$lat")
      sleep 70
      kill "$lat" 2>/dev/null
      read -r keys2 expires2 <<<"$(keyspace)"
      busy=$(redis-cli -p "$rport" info cpu | sed -n 's/^used_cpu_user:\(.*\)\r$/\1/p')
      echo "{\"attack\":\"redis-placements\",\"keys_after\":${keys:-0},\"keys_without_expiry_after\":$(( ${keys:-0} - ${expires:-0} )),\"keys_70s_later\":${keys2:-0},\"keys_without_expiry_70s_later\":$(( ${keys2:-0} - ${expires2:-0} )),\"redis_user_cpu_s\":${busy:-0}}"
      stop "$s"
      stop "$r" ;;
    tokens)  # tokens spent before Redis restarts empty
      command -v redis-server >/dev/null || { echo '{"attack":"tokens","skipped":"no redis-server"}'; continue; }
      rport=$((port + 17))
      "$hostile" reward-key --secret "$work/reward"
      head -c 48 /dev/urandom | base64 >"$work/cluster.key"
      redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$work" >"$work/redis.log" 2>&1 &
      r=$!; pids+=("$r"); sleep 1
      common=(--directory "redis://127.0.0.1:$rport" --cluster-key "$work/cluster.key" --reward-key "$work/reward.pub" --threads 2)
      start_server t1 --port "$port" "${common[@]}"; s1=$last_pid
      start_server t2 --port "$((port + 8))" "${common[@]}"; s2=$last_pid
      "$hostile" tokens --secret "$work/reward" --server "127.0.0.1:$port" --phase spend
      stop "$r"
      redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$work" >"$work/redis2.log" 2>&1 &
      r=$!; pids+=("$r"); sleep 4
      "$hostile" tokens --secret "$work/reward" --server "127.0.0.1:$port" --server "127.0.0.1:$((port + 8))" --phase replay
      stop "$s1"; stop "$s2"; stop "$r" ;;
    refused-token)  # a token spent by a refused create
      "$hostile" reward-key --secret "$work/reward6"
      start_server t6 --port "$port" --reward-key "$work/reward6.pub" --threads 1
      "$hostile" tokens --secret "$work/reward6" --server "127.0.0.1:$port" --phase refused
      stop "$last_pid" ;;
    calls)  # 4 KB calls at 300/s at a member with a 100 ms round trip (one shard, so the member stays behind the relay)
      start_server calls --port "$port" --threads 1
      s=$last_pid
      start_relay "$port" 50
      "$hostile" calls --server "127.0.0.1:$port" --member-server "$relay" --seconds 10 --rate 300 --bytes 3900
      stop "$relay_pid"
      stop "$s" ;;
    replays)  # joins that take a 256 KiB history and leave, from one address
      start_server replays --port "$port" --threads 1
      s=$last_pid
      "$hostile" replays --server "127.0.0.1:$port" --clients 16 --seconds 10 --history 250000 --from 127.0.1.1
      stop "$s" ;;
    *) echo "unknown attack $attack" >&2 ;;
  esac
done
