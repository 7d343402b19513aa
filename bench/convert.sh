#!/usr/bin/env bash
# Times the format converter's AIFC (type 1) and MP3 (type 2) outputs beside the reference
# tools on the same input (ratio ours / reference; the goal is 1.15 or less):
#   type 1  beside  ffmpeg -i IN -c:a adpcm_ima_qt OUT.aif
#   type 2  beside  ffmpeg -i IN -f wav - | lame -V 4 - OUT.mp3
# The type 2 reference is a pipe of two processes, which share the work over two cores; the
# processor time (both processes' user + system) is the like-for-like figure, the wall time
# is printed beside it.
#
# With BEFORE set to another sondrift-bench (for example one built from an earlier commit), the
# AIFC output is also timed with that build beside ffmpeg, and the two builds side by side
# (ratio this / before).
#
# Usage: bench/convert.sh [INPUT]
#   INPUT    an audio file; without it a stereo AAC m4a (a tone over pink noise) of
#            BENCH_SECONDS (default 600) is generated once into the work folder.
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              BENCH_SECONDS (length of the generated input, default 600), BEFORE.
set -euo pipefail
source "$(dirname "$0")/common.sh"

before="${BEFORE:-}"
bench_need_driver
[[ -z "$before" || -x "$before" ]] || bench_die "no sondrift-bench at $before (BEFORE)"
bench_need ffmpeg lame /usr/bin/time
bench_work
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME/Documents"
seconds="${BENCH_SECONDS:-600}"

input="${1:-}"
if [[ -z "$input" ]]; then
    input="$work/input.m4a"
    if [[ ! -s "$input" ]]; then
        echo "generating a $seconds-second input: $input"
        ffmpeg -v error -y \
            -f lavfi -i "sine=frequency=440:duration=$seconds:sample_rate=44100" \
            -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.2:r=44100" \
            -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
            -c:a aac -b:a 128k "$input"
    fi
fi
# The converter writes its WAVE file beside the input; keep that out of the caller's folder.
if [[ "$(dirname "$(realpath "$input")")" != "$(realpath "$work")" ]]; then
    cp "$input" "$work/input.${input##*.}"
    input="$work/input.${input##*.}"
fi

bench_header
echo "input: $(basename "$input")"
bench_table_header "output"
bench_compare "$(q "$bench") convert $(q "$input") bench 1" \
    "ffmpeg -v error -y -i $(q "$input") -c:a adpcm_ima_qt $(q "$work/ref.aif")"
bench_table_row "type 1 (AIFC, IMA4)"
if [[ -n "$before" ]]; then
    bench_compare "$(q "$before") convert $(q "$input") bench-before 1" \
        "ffmpeg -v error -y -i $(q "$input") -c:a adpcm_ima_qt $(q "$work/ref.aif")"
    bench_table_row "type 1, before"
    bench_compare "$(q "$bench") convert $(q "$input") bench 1" \
        "$(q "$before") convert $(q "$input") bench-before 1"
    bench_table_row "type 1, this / before"
fi
bench_compare "$(q "$bench") convert $(q "$input") bench 2" \
    "ffmpeg -v error -i $(q "$input") -f wav - | lame --quiet -V 4 - $(q "$work/ref.mp3")"
bench_table_row "type 2 (WAVE + LAME mp3)"

for out in "$SONDRIFT_HOME/Documents/bench.aif" "$SONDRIFT_HOME/Documents/bench.mp3"; do
    [[ -s "$out" ]] || bench_die "the converter wrote no $out"
done
bench_footer
echo "type 2 reference: two processes in a pipe (cpu = both); goal: ratio 1.15 or less"
if [[ -n "$before" ]]; then
    echo "before: $before (the row \"this / before\" has this build as ours, the older one as reference)"
fi
