#!/usr/bin/env bash
# Runs one fuzz target under ASan and UBSan: bench/fuzz.sh TARGET SECONDS [libFuzzer flags]
# TARGET is one of: audio_reader wave_chunks display_input http_framing media_url file_name.
# It builds the targets with clang in build-fuzz/ (only what they need), starts from the seeds
# in tests/fuzz/corpus/TARGET (never written to) plus what earlier runs found in
# build-fuzz/corpus/TARGET, and leaves any crashing input in build-fuzz/artifacts/TARGET/.
# A crash found this way belongs in the unit tests as a fixture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: bench/fuzz.sh TARGET SECONDS}"
seconds="${2:?usage: bench/fuzz.sh TARGET SECONDS}"
shift 2
build="${SONDRIFT_FUZZ_BUILD:-$root/build-fuzz}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/sondrift-ccache}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSONDRIFT_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${SONDRIFT_FUZZ_JOBS:-2}" --target "fuzz_$target" >/dev/null

seeds="$root/tests/fuzz/corpus/$target"
work="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$work" "$artifacts"
log="$build/fuzz_$target.log"
echo "fuzz_$target for ${seconds}s (log: $log)"
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$work" "$seeds" \
    >"$log" 2>&1 || status=$?
grep -E '^stat::number_of_executed_units|^stat::new_units_added|^stat::peak_rss_mb|^#[0-9]+ *DONE' \
    "$log" || true
if ((status != 0)); then
    echo "fuzz_$target FAILED (status $status); inputs in $artifacts:"
    ls "$artifacts"
    grep -m5 -E 'ERROR|runtime error|SUMMARY' "$log" || true
fi
exit "$status"
