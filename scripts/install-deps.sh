#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Rune Rumble needs.
# --server: only what the room server and the backend need (cmake -DRUMBLE_BUILD_CLIENT=OFF).
# --web: what the web build (scripts/web-build.sh) and the browser tests need.
# Quick when everything is already there: apt is only touched for what is missing.
set -euo pipefail

SERVER_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libenet-dev libcpp-httplib-dev libboost-dev zlib1g-dev libssl-dev libsqlite3-dev libsodium-dev
  nlohmann-json3-dev libspdlog-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  redis-server libhiredis-dev postgresql libpq-dev libboost-dev
)
CLIENT_PACKAGES=(
  clang libclang-rt-14-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
  libbox2d-dev libcurl4-openssl-dev libopenal-dev libtomlplusplus-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
  fonts-dejavu-core xvfb xauth wrk
)
# The web build compiles Debian's source packages of its libraries (apt-get source, from the
# deb-src entries that web-build.sh adds) and uses the header-only ones as installed. The
# browser tests drive Chromium, and one of them puts nginx with a throwaway certificate
# (openssl) in front of the servers, as a deployment does.
WEB_PACKAGES=(
  emscripten dpkg-dev autoconf automake libtool chromium ninja-build cmake
  nlohmann-json3-dev libspdlog-dev libfmt-dev libtomlplusplus-dev libcli11-dev fonts-dejavu-core
  nginx openssl
)

case "${1:-}" in
  --server) PACKAGES=("${SERVER_PACKAGES[@]}") ;;
  --web) PACKAGES=("${WEB_PACKAGES[@]}") ;;
  "") PACKAGES=("${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [--server | --web]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# The browser tests run nginx themselves, on loopback, from a folder of their own; the package's
# own service (its default site on port 80 of every address), started by installing it, is
# not wanted on a build machine.
if [[ " ${missing[*]} " == *" nginx "* ]] && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
fi
