#!/usr/bin/env bash
# Times taking a video's sound out, as the extraction screen does, beside
# `ffmpeg -ss IN -to OUT -i VIDEO -vn -c:a copy OUT.m4a` on the same range of the same 10-minute
# H.264/AAC video; the median of the pairwise ratios ours / ffmpeg is the figure (goal: 1.1 or
# less; both are single processes). Then it measures the peak memory of extracting the whole
# sound of a 1-minute and of the 10-minute video (goal: the same, give or take a few MB).
#
# Usage: bench/extract.sh [VIDEO [IN_SECONDS OUT_SECONDS]]
#   VIDEO    an H.264/AAC video; without it a 10-minute one (a moving test picture, a tone over
#            pink noise) is generated once into the work folder. Default range 30 … 570 s.
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_WARMUP, WORK), BENCH_RUNS (default 9
#              pairs here), and
#              BENCH_SECONDS (the generated video's length, default 600; the default range is
#              its 5 % … 95 %), SHORT_SECONDS (the short video of the memory run, default 60).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_runs="${BENCH_RUNS:-${RUNS:-9}}"
seconds="${BENCH_SECONDS:-600}"
short_seconds="${SHORT_SECONDS:-60}"
bench_need_driver
bench_need ffmpeg ffprobe /usr/bin/time
bench_work

make_video() {  # seconds path
    [[ -s "$2" ]] && return
    echo "generating a $1-second H.264/AAC video: $2"
    ffmpeg -v error -y \
        -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$1" \
        -f lavfi -i "sine=frequency=440:duration=$1:sample_rate=44100" \
        -f lavfi -i "anoisesrc=d=$1:c=pink:a=0.2:r=44100" \
        -filter_complex "[1][2]amix=inputs=2,aformat=channel_layouts=stereo[a]" \
        -map 0:v -map "[a]" -c:v libx264 -preset ultrafast -crf 30 -c:a aac -b:a 128k \
        -movflags +faststart "$2"
}

video="${1:-}"
start="${2:-$((seconds / 20))}"
end="${3:-$((seconds - seconds / 20))}"
long_seconds="$seconds"
if [[ -z "$video" ]]; then
    video="$work/video$seconds.mp4"
    make_video "$seconds" "$video"
else
    long_seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
fi

bench_header
echo "video: $(basename "$video"), range $start … $end s"
bench_table_header "extract / ffmpeg -c:a copy"
bench_compare "$(q "$bench") extract $(q "$video") $start $end $(q "$work/ours.m4a")" \
    "ffmpeg -v error -y -ss $start -to $end -i $(q "$video") -vn -c:a copy $(q "$work/ref.m4a")"
bench_table_row "sound of the range"
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
printf 'lengths written: ours %s s, ffmpeg %s s\n' "$(length "$work/ours.m4a")" "$(length "$work/ref.m4a")"
echo "goal: wall ratio 1.1 or less"

# Memory: the whole sound of a short and of the long video.
peak_mb() {  # video seconds
    /usr/bin/time -v "$bench" extract "$1" 0 "$2" "$work/mem.m4a" >/dev/null 2>"$work/mem.txt" ||
        { cat "$work/mem.txt" >&2; return 1; }
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }' "$work/mem.txt"
}
make_video "$short_seconds" "$work/video$short_seconds.mp4"
echo "peak memory, whole sound: $short_seconds-second video $(peak_mb "$work/video$short_seconds.mp4" "$short_seconds") MB," \
    "$(basename "$video") $(peak_mb "$video" "$long_seconds") MB (goal: flat in the video's length)"
bench_footer
