#!/usr/bin/env bash
# Times the display on loopback: from start to the first screen served (goal under 300 ms) and
# from a tap on the phone's screen to the page's update (goal: p95 under 30 ms), in Debian's
# Chromium driven by playwright-core.
#
# Usage: bench/display.sh [BUILD_DIR]        (default: build)
# Environment: STARTS (starts to time, default 10), TAPS (taps to time, default 100).
# Exits 3 when a goal is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" ]] || { echo "no sondrift in $build: build it first" >&2; exit 1; }
command -v node >/dev/null || { echo "node is not installed" >&2; exit 1; }
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
export SONDRIFT_BUILD="$build"
exec node "$root/bench/display.mjs"
