#!/usr/bin/env bash
# Times the audio editor's clip (`sondrift-bench clip IN START END OUT`) beside ffmpeg doing the
# same work on the same 10-minute song, run by run: on an AAC m4a both copy the packets of the
# range (`ffmpeg -ss START -to END -i IN -c:a copy`); on an mp3 both decode the range and encode
# it as AAC (`ffmpeg -ss START -to END -i IN -c:a aac`). The median of the pairwise ratios
# ours / ffmpeg is the figure for each (goal: 1.2 or less).
#
# Usage: bench/clip.sh [SONG [START END]]
#   SONG   an audio file; without it a 10-minute song (a tone over pink noise) is generated once
#          into the work folder as m4a and as mp3, and both are timed. Default range 30 … 570 s.
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_WARMUP, WORK), BENCH_RUNS (default 9
#              pairs here), BENCH_SECONDS (the generated song's length, default 600; the default
#              range is its 5 % … 95 %).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_runs="${BENCH_RUNS:-${RUNS:-9}}"
seconds="${BENCH_SECONDS:-600}"
bench_need_driver
bench_need ffmpeg ffprobe
bench_work

make_song() {  # seconds path codec-arguments...
    local length="$1" path="$2"
    shift 2
    [[ -s "$path" ]] && return
    echo "generating a $length-second song: $path"
    ffmpeg -v error -y \
        -f lavfi -i "sine=frequency=440:duration=$length:sample_rate=44100" \
        -f lavfi -i "anoisesrc=d=$length:c=pink:a=0.2:r=44100" \
        -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo[a]" \
        -map "[a]" "$@" "$path"
}

songs=()
if [[ -n "${1:-}" ]]; then
    songs=("$1")
else
    make_song "$seconds" "$work/song$seconds.m4a" -c:a aac -b:a 192k
    make_song "$seconds" "$work/song$seconds.mp3" -c:a libmp3lame -b:a 192k
    songs=("$work/song$seconds.m4a" "$work/song$seconds.mp3")
fi
start="${2:-$((seconds / 20))}"
end="${3:-$((seconds - seconds / 20))}"
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

bench_header
echo "range $start … $end s"
bench_table_header "clip / ffmpeg"
for song in "${songs[@]}"; do
    codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$song")
    if [[ "$codec" == aac ]]; then ref_codec=(-c:a copy); else ref_codec=(-c:a aac); fi
    bench_compare "$(q "$bench") clip $(q "$song") $start $end $(q "$work/ours.m4a")" \
        "ffmpeg -v error -y -ss $start -to $end -i $(q "$song") -vn ${ref_codec[*]} $(q "$work/ref.m4a")"
    bench_table_row "$(basename "$song") (${ref_codec[*]})"
    printf '  lengths written: ours %s s, ffmpeg %s s\n' "$(length "$work/ours.m4a")" "$(length "$work/ref.m4a")"
done
echo "goal: wall ratio 1.2 or less"
bench_footer
