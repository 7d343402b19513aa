#!/usr/bin/env bash
# Times the beat calculator's tempo finder on a 10-minute song beside the same aubio calls in a
# bare loop (sondrift-bench tempo-bare: the library's own cost), on the same file. The ratio of
# processor time (finder / bare loop) is the figure (goal: 1.1 or less); wall time is printed
# beside it. Then it measures the finder's peak memory on a 10-minute and a 40-minute song
# (goal: flat).
#
# Usage: bench/tempo.sh
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              SONG_MINUTES (the timed song, default 10), LONG_MINUTES (default 40).
set -euo pipefail
source "$(dirname "$0")/common.sh"

song_minutes="${SONG_MINUTES:-10}"
long_minutes="${LONG_MINUTES:-40}"
bench_need_driver
bench_need sox lame /usr/bin/time
bench_work

# A song: a 128-BPM beat (a kick-like thump and a noise hat) over a two-note pad, stereo
# 44100 Hz, encoded as mp3 as a music library holds it.
make_song() {  # minutes path
    [[ -f "$2" ]] && return
    local beat="$work/beat.wav" loop="$work/loop-$1.wav" pad="$work/pad-$1.wav"
    sox -n -r 44100 -c 2 -b 16 "$beat" synth 0.12 sine 60 fade 0 0.12 0.1 pad 0 0.348750 2>/dev/null
    sox "$beat" "$loop" repeat $(($1 * 128 - 1)) 2>/dev/null
    sox -n -r 44100 -c 2 -b 16 "$pad" synth $(($1 * 60)) sine 220 sine 330 vol 0.15 2>/dev/null
    sox -m "$loop" "$pad" "$work/mix-$1.wav" 2>/dev/null
    lame --quiet -b 192 "$work/mix-$1.wav" "$2"
    rm -f "$loop" "$pad" "$work/mix-$1.wav"
}

peak_mb() {  # file
    /usr/bin/time -f "%M" -o "$work/mem" "$bench" tempo "$1" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    awk '{ printf "%.1f", $1 / 1024 }' "$work/mem"
}

song="$work/song$song_minutes.mp3"
make_song "$song_minutes" "$song"
answer() {  # command... : its standard output; its log goes to $work/stderr
    "$@" 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
}
ours_tempo=$(answer "$bench" tempo "$song")
bare_tempo=$(answer "$bench" tempo-bare "$song")
bench_header
echo "$song_minutes-minute song (128 BPM): finder $ours_tempo, bare loop $bare_tempo"
bench_table_header "finder / bare loop"
bench_compare "$(q "$bench") tempo $(q "$song")" "$(q "$bench") tempo-bare $(q "$song")"
bench_table_row "tempo"
echo "goal: cpu ratio 1.1 or less"

make_song "$long_minutes" "$work/song$long_minutes.mp3"
echo "peak memory of the finder: $song_minutes-minute song $(peak_mb "$song") MB," \
    "$long_minutes-minute song $(peak_mb "$work/song$long_minutes.mp3") MB (goal: flat)"
bench_footer
