#!/usr/bin/env bash
# Times the text-to-audio synthesis (sondrift-bench speak: espeak-ng into memory, word events,
# resampling to 44100 Hz, a WAVE file) beside the espeak-ng command-line tool speaking the same
# paragraph with the same voice, rate and pitch into a WAVE file. Prints the median of the
# pairwise ratios (ours / espeak-ng, whole processes) and both durations of speech. No goal is
# set; the figures show what the extra steps cost.
#
# Usage: bench/speak.sh [LANGUAGE_CODE ESPEAK_VOICE]      (default en-US en-us)
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK).
set -euo pipefail
source "$(dirname "$0")/common.sh"

code="${1:-en-US}"
voice="${2:-en-us}"
bench_need_driver
bench_need espeak-ng ffprobe /usr/bin/time
bench_work
export SONDRIFT_HOME="$work/home"

text="The quick brown fox jumps over the lazy dog. Sondrift turns any text into speech in one of \
thirty-five voice languages, at the rate and the pitch the user picks with two sliders. This \
paragraph is long enough that the synthesis itself, rather than starting the program, is timed."

# The default slider values: rate 0.5 is 175 words a minute, pitch 1 is espeak-ng's pitch 50.
bench_header
bench_table_header "speak $code / espeak-ng"
bench_compare "$(q "$bench") speak $(q "$code") 0.5 1 $(q "$text") $(q "$work/ours.wav")" \
    "espeak-ng -v $(q "$voice") -s 175 -p 50 -w $(q "$work/espeak.wav") $(q "$text")"
bench_table_row "whole processes"
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
printf 'speech: ours %.3f s, espeak-ng %.3f s\n' "$(duration "$work/ours.wav")" "$(duration "$work/espeak.wav")"
# Our process also starts a larger program (FFmpeg, SDL, cairo are linked); its own account of
# the synthesis alone, for reference (not divided by espeak-ng's whole-process time):
echo "ours, synthesis in-process (median): ${cmp_ours_inproc:-n/a} s"
bench_footer
