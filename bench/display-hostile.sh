#!/usr/bin/env bash
# Times the page's taps (on fresh connections and on one kept alive) and GET /api/screen, with
# nothing else going on and then under three loads: 64 connections that send their heads a
# byte a second and 200 that send nothing; the same coming straight back whenever the server
# closes them; 200 clients holding the token polling the screen. Prints p50, p95, max and the
# errors of each. Goals: the taps within 100 ms at p95 with no error under every load, every
# screen within 100 ms under the first.
#
# Usage: bench/display-hostile.sh [BUILD_DIR]   (default: build)
# Environment: SLOW (default 64), IDLE (default 200), POLLERS (default 200), REQUESTS (each
# measure's count, default 50).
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
exec node "$root/bench/display-hostile.mjs"
