#!/usr/bin/env bash
# Times GET /api/screen while 64 connections send their heads a byte a second and 200 send
# nothing (goal: every answer within 100 ms).
#
# Usage: bench/display-hostile.sh [BUILD_DIR]   (default: build)
# Environment: SLOW (default 64), IDLE (default 200), REQUESTS (default 50), RECONNECT=1
# (each connection the server closes comes straight back).
# Exits 3 when the goal is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" ]] || { echo "no sondrift in $build: build it first" >&2; exit 1; }
command -v node >/dev/null || { echo "node is not installed" >&2; exit 1; }
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
export SONDRIFT_BUILD="$build"
exec node "$root/bench/display-hostile.mjs"
