#!/usr/bin/env bash
# The player with long files, played from the library in Debian's Chromium (playwright-core):
#
# 1. Tap-to-sound: for each length in MINUTES (default "10 60"), the file in the documents
#    folder is tapped in the library TAPS times per run (back to the library in between); each
#    tap is timed in the page from the finger's release to the player showing that it plays
#    (goal: within 300 ms, whatever the length). With BEFORE set to the build folder of an older
#    sondrift, its runs alternate with this build's run by run, and the median of the pairwise
#    ratios (each run's median tap) this / before is printed.
# 2. Playing (SECONDS_PLAYED, default 20; 0 for none): this build plays the longest file through
#    the null speaker (or the wav speaker with SPEAKER=wav); the script prints the process's
#    peak resident memory (goal under 80 MB), its processor time while playing and the screen
#    updates per second that the page receives while playing (goal about 15 or fewer).
#
# Usage: bench/player.sh [BUILD_DIR]          (default: build)
# Environment: MINUTES, TAPS (default 3), BENCH_RUNS (runs of each build per length, default 5),
#              BEFORE, SECONDS_PLAYED, FORMAT (m4a or wav, default m4a), SPEAKER (null or wav,
#              default null), WORK.
# Exits 3 when a goal of the playing part is missed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root="$bench_root"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" ]] || bench_die "no sondrift in $build: build it first"
before=""
if [[ -n "${BEFORE:-}" ]]; then
    before="$(cd "$BEFORE" && pwd)"
    [[ -x "$before/sondrift" ]] || bench_die "no sondrift in $before (BEFORE)"
fi
bench_need node
bench_need ffmpeg
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
bench_work
lengths="${MINUTES:-10 60}"
taps="${TAPS:-3}"
format="${FORMAT:-m4a}"
export BENCH_WORK="$work"

song_for() {  # minutes
    local song="$work/long-$1.$format"
    if [[ ! -s "$song" ]]; then
        local codec=(-c:a aac -b:a 128k)
        [[ "$format" == wav ]] && codec=(-c:a pcm_s16le)
        ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$(($1 * 60))" \
            -ac 2 "${codec[@]}" "$song"
    fi
    echo "$song"
}

# One run of a build: TAPS taps on the file; prints the median tap in ms, keeps every tap in
# $work/taps.
tap_run() {  # build-folder song
    local out
    out=$(SONDRIFT_BUILD="$1" BENCH_SONG="$2" TAPS="$taps" SECONDS_PLAYED=0 \
        node "$root/bench/player.mjs") || { echo "$out" >&2; bench_die "the player run failed"; }
    local -a ms=()
    mapfile -t ms < <(sed -n 's/^tap-to-sound: \([0-9.]*\) ms.*/\1/p' <<<"$out")
    ((${#ms[@]} > 0)) || { echo "$out" >&2; bench_die "no tap was timed"; }
    printf '%s\n' "${ms[@]}" >>"$work/taps"
    bench_median "${ms[@]}"
}

echo "at start: $(bench_load)"
echo "tap-to-sound, ms: median [min-max] of every tap ($taps a run, $bench_runs runs of each build);"
echo "ratio = median of the pairwise ratios of the runs' medians this / before (goal: under 300 ms)"
if [[ -n "$before" ]]; then echo "before: $before"; fi
printf '%-8s %-24s %-24s %s\n' length "now" "before" "ratio"
for minutes in $lengths; do
    song=$(song_for "$minutes")
    now_taps=() before_taps=() ratios=()
    for ((i = 0; i < bench_runs; i++)); do
        : >"$work/taps"
        now_median=$(tap_run "$build" "$song")
        mapfile -t -O "${#now_taps[@]}" now_taps <"$work/taps"
        if [[ -n "$before" ]]; then
            : >"$work/taps"
            before_median=$(tap_run "$before" "$song")
            mapfile -t -O "${#before_taps[@]}" before_taps <"$work/taps"
            ratios+=("$(bench_div "$now_median" "$before_median")")
        fi
    done
    read -r m lo hi < <(bench_stats "${now_taps[@]}")
    now_text="$m [$lo-$hi]"
    before_text="-" ratio_text="-"
    if [[ -n "$before" ]]; then
        read -r m lo hi < <(bench_stats "${before_taps[@]}")
        before_text="$m [$lo-$hi]"
        ratio_text=$(bench_ratio_text "${ratios[@]}")
    fi
    printf '%-8s %-24s %-24s %s\n' "$minutes min" "$now_text" "$before_text" "$ratio_text"
done
echo "after taps: $(bench_load)"

status=0
seconds="${SECONDS_PLAYED:-20}"
if ((seconds > 0)); then
    longest=$(printf '%s\n' $lengths | sort -n | tail -n 1)
    echo "playing the $longest-minute file for $seconds s (this build):"
    SONDRIFT_BUILD="$build" BENCH_SONG="$(song_for "$longest")" TAPS=1 SECONDS_PLAYED="$seconds" \
        node "$root/bench/player.mjs" || status=$?
fi
echo "at end: $(bench_load)"
exit "$status"
