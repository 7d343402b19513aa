#!/usr/bin/env bash
# Times the voice changer's time-stretch renderer beside the rubberband command-line tool on
# the same 60-second input and settings (ratio ours / rubberband; the goal is 1.1 or less with
# the same engine). Both run in streaming (real-time) mode, the mode the renderer uses;
# rubberband's default offline mode (two passes) is timed too, for reference only.
# Then it times a 30-second take at each setting the voice presets use (goal: under one second)
# and measures the peak memory of rendering a 60-minute input (goal: under 100 MB).
#
# Usage: bench/stretch.sh [TIME_FACTOR [PITCH_SEMITONES]]    (default 0.75 10, the "Minion" voice)
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              ENGINE (r2 or r3: the engine of the 60-minute run; default r2),
#              BENCH_SECONDS (the compared input, default 60), TAKE_SECONDS (default 30),
#              LONG_SECONDS (the memory run's input, default 3600).
set -euo pipefail
source "$(dirname "$0")/common.sh"

engine="${ENGINE:-r2}"
time_factor="${1:-0.75}"
pitch="${2:-10}"
seconds="${BENCH_SECONDS:-60}"
take_seconds="${TAKE_SECONDS:-30}"
long_seconds="${LONG_SECONDS:-3600}"
bench_need_driver
bench_need rubberband sox /usr/bin/time
bench_work
export SONDRIFT_HOME="$work/home"

# A voice-like input: a gliding tone with a tremolo, over a little noise, mono 16-bit 44100 Hz.
make_input() {  # seconds path
    [[ -f "$2" ]] && return
    sox -n -r 44100 -b 16 -c 1 "$2" synth "$1" sine 150-600 sine 300-1200 pinknoise \
        remix 1v0.4,2v0.3,3v0.05 tremolo 4 60 2>/dev/null
}

make_input "$seconds" "$work/in.wav"
bench_header
echo "input: $seconds s mono 44100 Hz; time factor $time_factor, pitch $pitch semitones"
bench_table_header "engine (both streaming)"
for eng in r2 r3; do
    flag=$([[ $eng == r2 ]] && echo -2 || echo -3)
    bench_compare "$(q "$bench") stretch $(q "$work/in.wav") $(q "$work/ours.wav") $time_factor $pitch $eng" \
        "rubberband -q $flag --realtime -t $time_factor -p $pitch $(q "$work/in.wav") $(q "$work/theirs.wav")"
    bench_table_row "$eng"
    bench_repeat "rubberband -q $flag -t $time_factor -p $pitch $(q "$work/in.wav") $(q "$work/theirs-offline.wav")"
    echo "  rubberband $eng offline (reference only): wall $rep_wall s, cpu $rep_cpu s"
done

make_input "$take_seconds" "$work/take-in.wav"
echo "$take_seconds-second take, each setting the voice presets use; median [min-max] s (goal: wall under 1 s)"
printf "%-10s %-4s %-24s %s\n" "time/pitch" eng wall cpu
for setting in "0.5 0" "0.75 0" "1.5 0" "2.0 0" "1.0 5" "0.75 10" "1.0 -1" "1.0 -7"; do
    read -r tf st <<<"$setting"
    for eng in r2 r3; do
        bench_repeat "$(q "$bench") stretch $(q "$work/take-in.wav") $(q "$work/take.wav") $tf $st $eng"
        printf "%-10s %-4s %-24s %s\n" "$tf/$st" "$eng" "$rep_wall" "$rep_cpu"
    done
done

make_input "$long_seconds" "$work/long-in.wav"
/usr/bin/time -v "$bench" stretch "$work/long-in.wav" "$work/long.wav" "$time_factor" "$pitch" \
    "$engine" 2>"$work/long.txt" >/dev/null || { cat "$work/long.txt" >&2; exit 1; }
peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/long.txt")
wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$work/long.txt")
echo "$long_seconds-second input ($engine): peak memory $((peak_kb / 1024)) MB (goal: under 100 MB), wall $wall"
bench_footer
