#!/usr/bin/env bash
# The page's benchmark in headless Chromium (see page.mjs): load time to the first frame,
# frames per second at 844 x 390 during a four-player match, and the page's sizes, as JSON.
#   bash bench/web/run.sh [BUILD_DIR]     (BUILD_DIR: the desktop build with rumble-backend; default build)
# Needs the page (bash scripts/web-build.sh). PAGE_LOADS (default 5) and PAGE_FPS_SECONDS
# (default 10) set how many loads and how long a window of frames.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -f build-web/site/index.html ] && [ -z "${RUMBLE_WEB_SITE:-}" ]; then
  echo "bench/web: no page in build-web/site; run scripts/web-build.sh first" >&2
  exit 1
fi
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >&2
RUMBLE_BUILD_DIR="$(realpath "${1:-build}")" node bench/web/page.mjs
