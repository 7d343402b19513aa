#!/usr/bin/env bash
# The player's memory and screen updates while it plays a long file: a 60-minute file in the
# documents folder is opened from the library in Debian's Chromium (playwright-core) and played
# through the null speaker (or the wav speaker with SPEAKER=wav); the script prints the
# process's peak resident memory (goal under 80 MB), its processor time while playing, and the
# screen updates per second that the page receives while playing (goal about 15 or fewer).
#
# Usage: bench/player.sh [BUILD_DIR]          (default: build)
# Environment: MINUTES (length of the file, default 60), SECONDS_PLAYED (default 20),
#              FORMAT (m4a or wav, default m4a), SPEAKER (null or wav, default null), WORK.
# Exits 3 when a goal is missed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root="$bench_root"
build="$(cd "${1:-$root/build}" && pwd)"
[[ -x "$build/sondrift" ]] || bench_die "no sondrift in $build: build it first"
bench_need node
bench_need ffmpeg
if [[ ! -d "$root/tests/browser/node_modules/playwright-core" ]]; then
    (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
bench_work
minutes="${MINUTES:-60}"
format="${FORMAT:-m4a}"
song="$work/long-$minutes.$format"
if [[ ! -s "$song" ]]; then
    codec=(-c:a aac -b:a 128k)
    [[ "$format" == wav ]] && codec=(-c:a pcm_s16le)
    ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$((minutes * 60))" \
        -ac 2 "${codec[@]}" "$song"
fi
export SONDRIFT_BUILD="$build" BENCH_SONG="$song" BENCH_WORK="$work"
echo "at start: $(bench_load)"
status=0
node "$root/bench/player.mjs" || status=$?
echo "at end: $(bench_load)"
exit "$status"
