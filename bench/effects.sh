#!/usr/bin/env bash
# Times the voice changer's effect renders beside sox on the same input (ratio ours / sox; the
# goal is 1.00 or less):
#   echo       sondrift-bench effect echo       beside  sox IN OUT echo 0.8 1 (6 taps, below)
#   reverb     sondrift-bench effect room       beside  sox IN OUT reverb 50 50 50
#   low-pass   sondrift-bench effect lowpass    beside  sox IN OUT lowpass 1552.5 5q
#   high-pass  sondrift-bench effect highpass   beside  sox IN OUT highpass 1782.5 3q
#   reverse    sondrift-bench effect backwards  beside  sox IN OUT reverse
# Both sides read a 16-bit WAVE file and write a 16-bit WAVE file; sox runs without dither, as
# the renders do not dither either.
#
# Our echo is a feedback echo: dry 0.8, a 10336-frame delay (234.376 ms at 44100 Hz) fed back
# with gain 0.35, so its impulse response is 0.8, then 0.35^k at k delays. sox has no
# feedback echo; its multi-tap `echo` is given the same response cut at -60 dB (six taps at
# 1 … 6 delays with decays 0.35^k), which is the same work and nearly the same sound.
#
# The whole-process times compare like with like (ours includes loading the application's
# libraries). The "render" column is ours' own in-process account of the render; it is shown
# for reference only and divided by nothing.
#
# Usage: bench/effects.sh [INPUT]
#   INPUT    a 16-bit WAVE file; without it a stereo 44100 Hz take (a voice-like tone sweep
#            over pink noise) of BENCH_SECONDS (default 60) is generated into the work folder.
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              BENCH_SECONDS (length of the generated input, default 60).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_need_driver
bench_need sox /usr/bin/time
bench_work
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME"
seconds="${BENCH_SECONDS:-60}"

input="${1:-}"
if [[ -z "$input" ]]; then
    input="$work/input.wav"
    if [[ ! -s "$input" ]]; then
        echo "generating a $seconds-second input: $input"
        sox -D -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$seconds" sine 150-900 vol 0.4
        sox -D -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$seconds" pinknoise vol 0.15
        sox -D -m "$work/tone.wav" "$work/noise.wav" -b 16 "$input"
        rm -f "$work/tone.wav" "$work/noise.wav"
    fi
fi

# The echo's taps: k × 234.376 ms with decay 0.35^k, k = 1 … 6 (0.35^7 is below -60 dB).
echo_taps=$(awk 'BEGIN { d = 10336 / 44.1; for (k = 1; k <= 6; k++) printf " %.3f %.6f", k * d, 0.35 ^ k }')

bench_header
echo "input: $(basename "$input")"
printf '%-10s %-15s %-15s %-20s %-20s %s\n' "effect" "ours wall/cpu" "sox wall/cpu" "ratio wall" \
    "ratio cpu" "render (in-process)"
while IFS='|' read -r label ours reference; do
    out_ours="$work/ours-$ours.wav"
    out_sox="$work/sox-$ours.wav"
    bench_compare "$(q "$bench") effect $ours $(q "$input") $(q "$out_ours")" \
        "sox -D $(q "$input") -b 16 $(q "$out_sox") $reference"
    [[ -s "$out_ours" ]] || bench_die "the $ours render wrote nothing"
    printf '%-10s %-15s %-15s %-20s %-20s %s\n' "$label" "$cmp_ours_wall/$cmp_ours_cpu" \
        "$cmp_ref_wall/$cmp_ref_cpu" "$cmp_wall_ratio" "$cmp_cpu_ratio" "${cmp_ours_inproc:-n/a}"
done <<TABLE
echo|echo|echo 0.8 1$echo_taps
reverb|room|reverb 50 50 50
low-pass|lowpass|lowpass 1552.5 5q
high-pass|highpass|highpass 1782.5 3q
reverse|backwards|reverse
TABLE
bench_footer
echo "echo reference: sox's 6-tap echo = our feedback echo's response cut at -60 dB (taps, not feedback)"
echo "goal: ratio 1.00 or less"
