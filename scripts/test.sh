#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the fuzz targets on their seeds, and the browser tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh --browser
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/sondrift-ccache}"
# Paths relative to the checkout, so another clone of the same sources hits the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs="$(nproc)"

echo "== build"
# The executable (the browser tests drive it) and the benchmark driver, optimised as released (-O3). The unit tests are
# built and run once, in the sanitized tree below: optimised, with full debugging information,
# the test binaries would be the larger half of the compiling on a small machine.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release --target sondrift --target sondrift-bench

echo "== command-line exit statuses"
bash tests/bench/exit-status.sh build

echo "== unit tests under ASan and UBSan"
# Line tables are enough for the sanitizers' stack traces and compile faster than full
# debugging information.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSONDRIFT_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS_DEBUG=-g1" "-DCMAKE_C_FLAGS_DEBUG=-g1" --target sondrift_all_tests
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
