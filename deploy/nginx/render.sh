#!/usr/bin/env bash
# Prints the nginx configuration of Rune Rumble's TLS front, from rune-rumble.conf.in:
#   render.sh > /etc/nginx/conf.d/rune-rumble.conf
# Settings, from the environment:
#   RUMBLE_TLS_CERT, RUMBLE_TLS_KEY  the certificate (full chain) and its key (required)
#   RUMBLE_DOMAIN    the host name the page is opened at (default: any, "_")
#   RUMBLE_LISTEN    what the front listens on (default 443; "127.0.0.1:8443" for one address)
#   RUMBLE_BACKEND   rumble-backend's address (default 127.0.0.1:8080)
#   RUMBLE_WS_DOOR   the front door's WebSocket door of rumble-server (default 127.0.0.1:7778)
#   RUMBLE_WS_SHARDS the further shards' doors, "PUBLIC_PORT=HOST:PORT" separated by commas, in
#                    the order of rumble-server's --ws-public-ports after its first (default: none)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

fail() { echo "render.sh: $*" >&2; exit 2; }
# Every value goes into nginx's configuration as it stands: only the characters of host
# names, addresses and file paths, so that no value can end a directive or add one.
checked() {
  local name="$1" value="$2"
  [ -n "$value" ] || fail "$name is empty"
  [[ "$value" =~ ^[A-Za-z0-9._:/+@-]+$ ]] || fail "$name '$value' has characters a host, address or path does not"
  printf '%s' "$value"
}
hostport() {
  [[ "$2" =~ ^[A-Za-z0-9._-]+:[0-9]{1,5}$ ]] || fail "$1 '$2' is no HOST:PORT"
  printf '%s' "$2"
}

[ -n "${RUMBLE_TLS_CERT:-}" ] && [ -n "${RUMBLE_TLS_KEY:-}" ] || fail "set RUMBLE_TLS_CERT and RUMBLE_TLS_KEY"
cert="$(checked RUMBLE_TLS_CERT "$RUMBLE_TLS_CERT")"
key="$(checked RUMBLE_TLS_KEY "$RUMBLE_TLS_KEY")"
domain="$(checked RUMBLE_DOMAIN "${RUMBLE_DOMAIN:-_}")"
listen="$(checked RUMBLE_LISTEN "${RUMBLE_LISTEN:-443}")"
backend="$(hostport RUMBLE_BACKEND "${RUMBLE_BACKEND:-127.0.0.1:8080}")"
door="$(hostport RUMBLE_WS_DOOR "${RUMBLE_WS_DOOR:-127.0.0.1:7778}")"

fill() {
  sed -e "s|@DOMAIN@|$domain|g" -e "s|@CERT@|$cert|g" -e "s|@KEY@|$key|g" "$@"
}

# The further shards' ports are on the address the front listens on, if it names one.
at=""
if [[ "$listen" == *:* ]]; then at="${listen%:*}:"; fi
shards=""
if [ -n "${RUMBLE_WS_SHARDS:-}" ]; then
  IFS=',' read -r -a entries <<< "$RUMBLE_WS_SHARDS"
  for entry in "${entries[@]}"; do
    [[ "$entry" =~ ^([0-9]{1,5})=(.+)$ ]] || fail "RUMBLE_WS_SHARDS entry '$entry' is no PUBLIC_PORT=HOST:PORT"
    port="${BASH_REMATCH[1]}"
    shard_door="$(hostport RUMBLE_WS_SHARDS "${BASH_REMATCH[2]}")"
    shards+="$(fill -e "s|@PORT@|$at$port|g" -e "s|@WS_DOOR@|$shard_door|g" "$here/shard.conf.in")"$'\n'
  done
fi

fill -e "s|@LISTEN@|$listen|g" -e "s|@BACKEND@|$backend|g" -e "s|@WS_DOOR@|$door|g" "$here/rune-rumble.conf.in" |
  awk -v shards="$shards" '$0 == "@SHARDS@" { printf "%s", shards; next } { print }'
