#!/usr/bin/env bash
# Times the text-to-audio synthesis (sondrift-bench speak: espeak-ng into memory, word events,
# resampling to 44100 Hz, a WAVE file) beside the espeak-ng command-line tool speaking the same
# paragraph with the same voice, rate and pitch into a WAVE file. Runs alternate, ours first;
# prints the median of the pairwise time ratios (ours / espeak-ng, whole processes) and both
# durations of speech. No goal is set; the figures show what the extra steps cost.
#
# Usage: bench/speak.sh [LANGUAGE_CODE ESPEAK_VOICE]      (default en-US en-us)
# Environment: SONDRIFT_BENCH (default build/sondrift-bench), RUNS (pairs of runs, default 7).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-7}"
code="${1:-en-US}"
voice="${2:-en-us}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
command -v espeak-ng >/dev/null || { echo "espeak-ng is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SONDRIFT_HOME="$work/home"

text="The quick brown fox jumps over the lazy dog. Sondrift turns any text into speech in one of \
thirty-five voice languages, at the rate and the pitch the user picks with two sliders. This \
paragraph is long enough that the synthesis itself, rather than starting the program, is timed."

# The default slider values: rate 0.5 is 175 words a minute, pitch 1 is espeak-ng's pitch 50.
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
ratios=()
for ((i = 0; i < runs; i++)); do
    ours=$(seconds "$bench" speak "$code" 0.5 1 "$text" "$work/ours.wav")
    theirs=$(seconds espeak-ng -v "$voice" -s 175 -p 50 -w "$work/espeak.wav" "$text")
    ratios+=("$(echo "$ours / $theirs" | bc -l)")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
printf 'speak %s: time ratio ours/espeak-ng (median of %d pairs) %.2f\n' "$code" "$runs" "$median"
printf 'speech: ours %.3f s, espeak-ng %.3f s\n' "$(duration "$work/ours.wav")" "$(duration "$work/espeak.wav")"
# Our time includes starting a larger program (FFmpeg, SDL, cairo are linked); its own account
# of the synthesis alone:
"$bench" speak "$code" 0.5 1 "$text" "$work/ours.wav" 2>&1 | sed 's/^/ours: /'
