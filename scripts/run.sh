#!/usr/bin/env bash
# Sets up a fresh machine and runs the main job: a headless match of four bots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
exec ./build/app/rumble demo "$@"
