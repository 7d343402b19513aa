#!/usr/bin/env bash
# Times the display on loopback: from start to the first screen served (goal under 300 ms) and
# from a tap on the phone's screen to the page's update (goal: p95 under 30 ms), and from a
# press on the menu's "Voice Changer" row to the frame that shows its record button enabled
# with its picture, on the page's own clock, the first open after each start (goal: p50 and
# p95 under 200 ms) beside three later opens; in Debian's Chromium driven by playwright-core.
#
# Usage: bench/display.sh [BUILD_DIR]        (default: build)
# Environment: STARTS (starts to time, default 10), TAPS (taps to time, default 100).
# There is no reference program here: the figures are percentiles over all the runs, with the
# machine's load printed before and after.
# Exits 3 when a goal is missed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root="$bench_root"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" ]] || bench_die "no sondrift in $build: build it first"
bench_need node
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
export SONDRIFT_BUILD="$build"
echo "at start: $(bench_load)"
status=0
node "$root/bench/display.mjs" || status=$?
echo "at end: $(bench_load)"
exit "$status"
