#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: install, build, ctest, then the page's build and
# its browser tests against the servers just built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
bash scripts/web-build.sh
bash scripts/web-test.sh
