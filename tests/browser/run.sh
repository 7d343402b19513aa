#!/usr/bin/env bash
# Runs the browser tests against a build: tests/browser/run.sh BUILD_DIR
# Each *.test.mjs starts its own sondrift (temporary home, free port) and a headless Chromium.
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
status=0
for test in "$here"/*.test.mjs; do
    echo "-- $(basename "$test")"
    node --test "$test" || status=1
done
exit "$status"
