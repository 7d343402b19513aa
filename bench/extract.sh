#!/usr/bin/env bash
# Times taking a video's sound out, as the extraction screen does, beside
# `ffmpeg -ss IN -to OUT -i VIDEO -vn -c:a copy OUT.m4a` on the same range of the same 10-minute
# H.264/AAC video. The runs alternate (ours, then ffmpeg) so that a change in the machine's
# load hits both sides alike; the result is the median of the pairwise ratios ours / ffmpeg
# (goal: 1.1 or less). Then it measures the peak memory of extracting the whole sound of a
# 1-minute and of the 10-minute video (goal: the same, give or take a few MB).
#
# Usage: bench/extract.sh [VIDEO [IN_SECONDS OUT_SECONDS]]
#   VIDEO    an H.264/AAC video; without it a 10-minute one (a moving test picture, a tone over
#            pink noise) is generated once into the work folder. Default range 30 … 570 s.
# Environment: SONDRIFT_BENCH (the sondrift-bench executable, default build/sondrift-bench),
#              RUNS (pairs of timed runs; default 9),
#              WORK (the work folder, default a new temporary folder, removed at the end).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-9}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

if [[ -n "${WORK:-}" ]]; then
    work="$WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi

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
start="${2:-30}"
end="${3:-570}"
if [[ -z "$video" ]]; then
    video="$work/video600.mp4"
    make_video 600 "$video"
fi

# Wall-clock seconds of one run of the command.
timed() {
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    tail -n 1 "$work/time"
}

ratios=()
ours_all=()
ref_all=()
for ((run = 0; run < runs; run++)); do
    ours=$(timed "$bench" extract "$video" "$start" "$end" "$work/ours.m4a")
    ref=$(timed ffmpeg -v error -y -ss "$start" -to "$end" -i "$video" -vn -c:a copy \
        "$work/ref.m4a")
    ours_all+=("$ours")
    ref_all+=("$ref")
    ratios+=("$(awk -v a="$ours" -v b="$ref" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print 1 }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
echo "video: $(basename "$video"), range $start … $end s; $runs alternating pairs"
printf '%-22s %s\n' "ours (s):" "${ours_all[*]}"
printf '%-22s %s\n' "ffmpeg -c:a copy (s):" "${ref_all[*]}"
printf '%-22s %s s / %s s\n' "lengths written:" "$(length "$work/ours.m4a")" "$(length "$work/ref.m4a")"
echo "median of the pairwise ratios ours / ffmpeg: $(median "${ratios[@]}") (goal: 1.1 or less)"

# Memory: the whole sound of a short and of the long video.
peak_mb() {  # video seconds
    /usr/bin/time -v "$bench" extract "$1" 0 "$2" "$work/mem.m4a" >/dev/null 2>"$work/mem.txt" ||
        { cat "$work/mem.txt" >&2; return 1; }
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }' "$work/mem.txt"
}
make_video 60 "$work/video60.mp4"
echo "peak memory, whole sound: 1-minute video $(peak_mb "$work/video60.mp4" 60) MB," \
    "10-minute video $(peak_mb "$video" 600) MB (goal: flat in the video's length)"
