#!/usr/bin/env bash
# Times the format converter's AIFC (type 1) and MP3 (type 2) outputs beside the reference
# tools on the same input, and prints the ratios (ours / reference; the goal is 1.15 or less):
#   type 1  beside  ffmpeg -i IN -c:a adpcm_ima_qt OUT.aif
#   type 2  beside  ffmpeg -i IN -f wav - | lame -V 4 - OUT.mp3
#
# Usage: bench/convert.sh [INPUT]
#   INPUT    an audio file; without it a 10-minute stereo AAC m4a (a tone over pink noise)
#            is generated once into the work folder.
# Environment: SONDRIFT_BENCH (the sondrift-bench executable, default build/sondrift-bench),
#              RUNS (timed runs of each command, the best counts; default 3),
#              WORK (the work folder, default a new temporary folder, removed at the end).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-3}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
for tool in ffmpeg lame; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

if [[ -n "${WORK:-}" ]]; then
    work="$WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME/Documents"

input="${1:-}"
if [[ -z "$input" ]]; then
    input="$work/input.m4a"
    if [[ ! -s "$input" ]]; then
        echo "generating a 10-minute input: $input"
        ffmpeg -v error -y \
            -f lavfi -i "sine=frequency=440:duration=600:sample_rate=44100" \
            -f lavfi -i "anoisesrc=d=600:c=pink:a=0.2:r=44100" \
            -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
            -c:a aac -b:a 128k "$input"
    fi
fi
# The converter writes its WAVE file beside the input; keep that out of the caller's folder.
if [[ "$(dirname "$(realpath "$input")")" != "$(realpath "$work")" ]]; then
    cp "$input" "$work/input.${input##*.}"
    input="$work/input.${input##*.}"
fi

# Best wall-clock time in seconds of RUNS runs of the command given as one string.
best_of() {
    local best="" start end t
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        bash -c "$1" >/dev/null 2>>"$work/bench.log"
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then
            best=$t
        fi
    done
    printf '%.3f' "$best"
}

q() { printf '%q' "$1"; }

ours_aif=$(best_of "$(q "$bench") convert $(q "$input") bench 1")
ref_aif=$(best_of "ffmpeg -v error -y -i $(q "$input") -c:a adpcm_ima_qt $(q "$work/ref.aif")")
ours_mp3=$(best_of "$(q "$bench") convert $(q "$input") bench 2")
ref_mp3=$(best_of "ffmpeg -v error -i $(q "$input") -f wav - | lame --quiet -V 4 - $(q "$work/ref.mp3")")

for out in "$SONDRIFT_HOME/Documents/bench.aif" "$SONDRIFT_HOME/Documents/bench.mp3"; do
    [[ -s "$out" ]] || { echo "the converter wrote no $out" >&2; exit 1; }
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %9s %11s %7s\n' "input: $(basename "$input")" "ours (s)" "reference" "ratio"
printf '%-28s %9s %11s %7s\n' "type 1 (AIFC, IMA4)" "$ours_aif" "$ref_aif" "$(ratio "$ours_aif" "$ref_aif")"
printf '%-28s %9s %11s %7s\n' "type 2 (WAVE + LAME mp3)" "$ours_mp3" "$ref_mp3" "$(ratio "$ours_mp3" "$ref_mp3")"
echo "goal: ratio 1.15 or less (best of $runs runs each)"
