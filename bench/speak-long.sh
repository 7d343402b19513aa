#!/usr/bin/env bash
# Long texts spoken: the peak resident memory and the time from Speak to the first sound of
#   - sondrift-bench speak on BENCH_KB (100) KB of prose into a WAVE file (the first sound is
#     when the file first holds speech), and
#   - the application on APP_KB (60) KB typed into the text-to-audio screen (the page's body
#     limit) and spoken through the wav speaker for SECONDS_SPOKEN (20) s (the first sound is
#     the speaker file's first frame of speech after the tap, on the speaker's own clock).
# Goals: the first sound within 0.3 s, the peak under 100 MB. With BEFORE=an older build
# folder, its runs alternate with this build's and the pairwise ratios are printed.
#
# Usage: bench/speak-long.sh [BUILD_DIR]      (default: build)
# Environment: BENCH_RUNS (3), BENCH_KB, APP_KB, SECONDS_SPOKEN, BEFORE, WORK.
# Exits 3 when a goal is missed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root="$bench_root"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" && -x "$build/sondrift-bench" ]] || bench_die "no sondrift and sondrift-bench in $build: build them first"
if [[ -n "${BEFORE:-}" ]]; then
    BEFORE="$(cd "$BEFORE" && pwd)"
    [[ -x "$BEFORE/sondrift" && -x "$BEFORE/sondrift-bench" ]] || bench_die "no sondrift and sondrift-bench in $BEFORE"
fi
bench_need node
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
bench_work
export SONDRIFT_BUILD="$build" BENCH_WORK="$work" BEFORE="${BEFORE:-}" BENCH_RUNS="${BENCH_RUNS:-3}"
echo "at start: $(bench_load)"
status=0
node "$root/bench/speak-long.mjs" || status=$?
echo "at end: $(bench_load)"
exit "$status"
