#!/usr/bin/env bash
# Times the beat calculator's tempo finder on a 10-minute song beside the same aubio calls in a
# bare loop (sondrift-bench tempo-bare: the library's own cost), on the same file. The runs
# alternate, ours then the bare loop, so a change in the machine's load hits both alike; the
# median of the pairwise ratios of processor time is the figure (goal: 1.1 or less). Then it
# measures the finder's peak memory on a 10-minute and a 40-minute song (goal: flat).
#
# Usage: bench/tempo.sh
# Environment: SONDRIFT_BENCH (the sondrift-bench executable, default build/sondrift-bench),
#              RUNS (pairs of timed runs, default 7),
#              WORK (the work folder, default a new temporary folder, removed at the end).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-7}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
for tool in sox lame /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

if [[ -n "${WORK:-}" ]]; then
    work="$WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi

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

# Processor seconds (user + system) of one run; the command's answer goes to $work/answer.
cpu_seconds() {
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/answer" 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

peak_mb() {  # file
    /usr/bin/time -f "%M" -o "$work/mem" "$bench" tempo "$1" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    awk '{ printf "%.1f", $1 / 1024 }' "$work/mem"
}

make_song 10 "$work/song10.mp3"
ours_tempo=$("$bench" tempo "$work/song10.mp3")
bare_tempo=$("$bench" tempo-bare "$work/song10.mp3")
echo "10-minute song (128 BPM): finder $ours_tempo, bare loop $bare_tempo"

ratios=()
printf "%-5s %-12s %-12s %s\n" run "finder cpu" "bare cpu" ratio
for ((run = 1; run <= runs; run++)); do
    ours=$(cpu_seconds "$bench" tempo "$work/song10.mp3")
    bare=$(cpu_seconds "$bench" tempo-bare "$work/song10.mp3")
    ratio=$(awk -v a="$ours" -v b="$bare" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "nan" }')
    ratios+=("$ratio")
    printf "%-5s %-12s %-12s %s\n" "$run" "$ours" "$bare" "$ratio"
done
median=$(printf "%s\n" "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median ratio finder / bare loop: $median (goal: 1.1 or less)"

make_song 40 "$work/song40.mp3"
echo "peak memory of the finder: 10-minute song $(peak_mb "$work/song10.mp3") MB," \
    "40-minute song $(peak_mb "$work/song40.mp3") MB (goal: flat)"
