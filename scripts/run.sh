#!/usr/bin/env bash
# Sets up a fresh machine and runs the main job: a headless match of four bots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if ./build/app/rumble --help | grep -q "^  demo "; then
  exec ./build/app/rumble demo "$@"
fi
# Until the demo is part of the build, show the engine stepping a sample scene.
exec ./build/app/rumble --headless --frames 600 "$@"
