#!/usr/bin/env bash
# Times making a ringtone, as the ringtone editor does (the 30 seconds after a start point, a
# 5-second fade-in and fade-out, AAC in an m4r), beside
# `ffmpeg -ss START -t 30 -i SONG -af afade=in…,afade=out… -c:a aac -f ipod OUT.m4r` doing the
# same work on the same 10-minute song; the median of the pairwise ratios ours / ffmpeg is the
# figure (goal: 1.2 or less; both are single processes).
#
# Usage: bench/ringtone.sh [SONG [START_SECONDS]]
#   SONG     any song; without it a 10-minute stereo MP3 (a tone over pink noise) is generated
#            once into the work folder. Default start: the middle of the song plus 0.5 s.
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_WARMUP, WORK), BENCH_RUNS (default 9
#              pairs here), and BENCH_SECONDS (the generated song's length, default 600).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_runs="${BENCH_RUNS:-${RUNS:-9}}"
seconds="${BENCH_SECONDS:-600}"
bench_need_driver
bench_need ffmpeg ffprobe /usr/bin/time
bench_work

song="${1:-}"
if [[ -z "$song" ]]; then
    song="$work/song$seconds.mp3"
    if [[ ! -s "$song" ]]; then
        echo "generating a $seconds-second stereo MP3: $song"
        ffmpeg -v error -y \
            -f lavfi -i "sine=frequency=440:duration=$seconds:sample_rate=44100" \
            -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.2:r=44100" \
            -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
            -c:a libmp3lame -b:a 192k "$song"
    fi
    length=$seconds
else
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$song")
fi
start="${2:-$(awk -v l="$length" 'BEGIN { printf "%.1f", int(l / 2) + 0.5 }')}"
# The editor's fades: in over the cut's first 5 s; out from (start + 25) to (start + 30), both
# in whole seconds of the song.
fade_out_at=$(awk -v s="$start" 'BEGIN { printf "%.2f", int(s + 25) - s }')

mkdir -p "$work/home"
bench_header
echo "song: $(basename "$song") ($length s), start $start s, both fades"
bench_table_header "ringtone / ffmpeg aac"
bench_compare \
    "SONDRIFT_HOME=$(q "$work/home") $(q "$bench") ringtone $(q "$song") $start 1 1 ours" \
    "ffmpeg -v error -y -ss $start -t 30 -i $(q "$song") -af afade=t=in:st=0:d=5,afade=t=out:st=$fade_out_at:d=5 -c:a aac -f ipod $(q "$work/ref.m4r")"
bench_table_row "30 s with fades into m4r"
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
printf 'lengths written: ours %s s, ffmpeg %s s\n' "$(duration "$work/home/Documents/ours.m4r")" \
    "$(duration "$work/ref.m4r")"
echo "goal: wall ratio 1.2 or less"
bench_footer
