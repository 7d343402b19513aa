#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the same tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, and the browser tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh --browser
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/sondrift-ccache}"
# Paths relative to the checkout, so another clone of the same sources hits the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs="$(nproc)"

echo "== build"
bash scripts/build.sh build
echo "== unit tests"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== unit tests under ASan and UBSan"
# Only the test binaries: the executable and the benchmark driver are built once above.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSONDRIFT_SANITIZE=ON \
    --target sondrift_all_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")

if [[ -d tests/browser ]] && ls tests/browser/*.test.mjs >/dev/null 2>&1; then
    echo "== browser tests"
    bash tests/browser/run.sh "$root/build"
fi
echo "== all tests passed"
