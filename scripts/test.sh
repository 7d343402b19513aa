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

echo "== fuzz targets, a few seconds each on their seeds"
# Built with clang in a tree of their own, which compiles only the libraries they use.
cmake -S "$root" -B build-fuzz -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSONDRIFT_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target sondrift_fuzzers
for seeds in tests/fuzz/corpus/*/; do
    target="$(basename "$seeds")"
    found="$(mktemp -d)"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/fuzz_$target" -max_total_time=3 -timeout=20 -max_len=65536 \
        -artifact_prefix="$found/" "$found" "$seeds" >"$found.log" 2>&1; then
        tail -40 "$found.log"
        echo "fuzz_$target failed; the input is in $found"
        exit 1
    fi
    echo "fuzz_$target: $(grep -Eo '^#[0-9]+' "$found.log" | tail -1 | tr -d '#') runs"
    rm -rf "$found" "$found.log"
done

if [[ -d tests/browser ]] && ls tests/browser/*.test.mjs >/dev/null 2>&1; then
    echo "== browser tests"
    bash tests/browser/run.sh "$root/build"
fi
echo "== all tests passed"
