#!/usr/bin/env bash
# The browser tests: the page of build-web/site (scripts/web-build.sh) in headless Chromium,
# against the real servers of the desktop build (build/, or RUMBLE_BUILD_DIR) where a test
# needs them. Screenshots of each step land in build-web/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --web
if [ ! -f build-web/site/index.html ]; then
  echo "web-test: no page in build-web/site; run scripts/web-build.sh first" >&2
  exit 1
fi
# puppeteer-core alone, from the lock file: Debian's Chromium is the browser.
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
export RUMBLE_BUILD_DIR="${RUMBLE_BUILD_DIR:-$PWD/build}"
node --test --test-concurrency=1 tests/web/
