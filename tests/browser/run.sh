#!/usr/bin/env bash
# Runs the browser tests against a build: tests/browser/run.sh BUILD_DIR
# All *.test.mjs in one node --test run, which runs the files side by side (as many at once as
# there are cores, less one; SONDRIFT_BROWSER_JOBS sets another number). Each file starts its
# own sondrift (its own temporary home, a port the system picks) and its own headless Chromium
# (its own temporary profile), so they never share a port or a folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: tests/browser/run.sh BUILD_DIR}" && pwd)"
if [[ ! -x "$build/sondrift" ]]; then
    echo "run.sh: no executable $build/sondrift; build it first" >&2
    exit 1
fi
if [[ ! -d "$here/node_modules/playwright-core" ]]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
export SONDRIFT_BUILD="$build"
jobs=()
if [[ -n "${SONDRIFT_BROWSER_JOBS:-}" ]]; then jobs=(--test-concurrency="$SONDRIFT_BROWSER_JOBS"); fi
exec node --test "${jobs[@]}" "$here"/*.test.mjs
