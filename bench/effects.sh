#!/usr/bin/env bash
# Times the voice changer's effect renders beside sox on the same 60-second input and prints
# the ratios (ours / sox; the goal is 1.00 or less):
#   echo       sondrift-bench effect echo       beside  sox IN OUT echo 0.8 0.88 234.4 0.35
#   reverb     sondrift-bench effect room       beside  sox IN OUT reverb 50 50 50
#   low-pass   sondrift-bench effect lowpass    beside  sox IN OUT lowpass 1552.5 5q
#   high-pass  sondrift-bench effect highpass   beside  sox IN OUT highpass 1782.5 3q
#   reverse    sondrift-bench effect backwards  beside  sox IN OUT reverse
# Both sides read a 16-bit WAVE file and write a 16-bit WAVE file; sox runs without dither, as
# the renders do not dither either. Two ratios are printed: the whole process (ours includes
# loading FFmpeg, Rubber Band and the rest of the application's libraries, which the
# application does once at its start) and the render alone as sondrift-bench reports it.
#
# Usage: bench/effects.sh [INPUT]
#   INPUT    a 16-bit WAVE file; without it a 60-second stereo 44100 Hz take (a voice-like
#            tone sweep over pink noise) is generated once into the work folder.
# Environment: SONDRIFT_BENCH (the sondrift-bench executable, default build/sondrift-bench),
#              RUNS (timed runs of each command, the best counts; default 5),
#              WORK (the work folder, default a new temporary folder, removed at the end).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-5}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

if [[ -n "${WORK:-}" ]]; then
    work="$WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME"

input="${1:-}"
if [[ -z "$input" ]]; then
    input="$work/input.wav"
    if [[ ! -s "$input" ]]; then
        echo "generating a 60-second input: $input"
        sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 150-900 vol 0.4
        sox -D -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 60 pinknoise vol 0.15
        sox -D -m "$work/tone.wav" "$work/noise.wav" -b 16 "$input"
        rm -f "$work/tone.wav" "$work/noise.wav"
    fi
fi

# Best wall-clock time in seconds of RUNS runs of the command given as one string.
best_of() {
    local best="" start end t
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        bash -c "$1" </dev/null >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then
            best=$t
        fi
    done
    printf '%.3f' "$best"
}

# Best render time in seconds of RUNS runs, as the command reports it ("... in 0.123 s").
best_render() {
    local best="" t
    for ((i = 0; i < runs; i++)); do
        t=$(bash -c "$1" </dev/null 2>&1 >/dev/null | sed -n 's/.* in \([0-9.]*\) s$/\1/p' | tail -1)
        [[ -n "$t" ]] || { echo "no render time from: $1" >&2; exit 1; }
        if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then
            best=$t
        fi
    done
    printf '%.3f' "$best"
}

q() { printf '%q' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-10s %10s %10s %9s %9s %9s\n' "effect" "ours (s)" "render (s)" "sox (s)" "ratio" "render"
while IFS='|' read -r label ours reference; do
    out_ours="$work/ours-$ours.wav"
    out_sox="$work/sox-$ours.wav"
    command="$(q "$bench") effect $ours $(q "$input") $(q "$out_ours")"
    ours_time=$(best_of "$command")
    render_time=$(best_render "$command")
    sox_time=$(best_of "sox -D $(q "$input") -b 16 $(q "$out_sox") $reference")
    [[ -s "$out_ours" ]] || { echo "the $ours render wrote nothing" >&2; exit 1; }
    printf '%-10s %10s %10s %9s %9s %9s\n' "$label" "$ours_time" "$render_time" "$sox_time" \
        "$(ratio "$ours_time" "$sox_time")" "$(ratio "$render_time" "$sox_time")"
done <<'TABLE'
echo|echo|echo 0.8 0.88 234.4 0.35
reverb|room|reverb 50 50 50
low-pass|lowpass|lowpass 1552.5 5q
high-pass|highpass|highpass 1782.5 3q
reverse|backwards|reverse
TABLE
echo "input: $(basename "$input"), 60 s; ratios ours / sox, goal 1.00 or less (best of $runs runs each)"
