#!/usr/bin/env bash
# Times the voice changer's time-stretch renderer beside the rubberband command-line tool on
# the same 60-second input and settings, and prints the ratio (ours / rubberband; the goal is
# 1.1 or less with the same engine). Both run in streaming (real-time) mode, the mode the
# renderer uses; rubberband's default offline mode (two passes) is timed too, for reference.
# Then it times a 30-second take at each setting the voice presets use (goal: under one second)
# and measures the peak memory of rendering a 60-minute input (goal: under 100 MB).
#
# Usage: bench/stretch.sh [TIME_FACTOR [PITCH_SEMITONES]]    (default 0.75 10, the "Minion" voice)
# Environment: SONDRIFT_BENCH (the sondrift-bench executable, default build/sondrift-bench),
#              RUNS (timed runs of each command, the best counts; default 5),
#              ENGINE (r2 or r3: the engine of the 60-minute run; default r2),
#              WORK (the work folder, default a new temporary folder, removed at the end).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$root/build/sondrift-bench}"
runs="${RUNS:-5}"
engine="${ENGINE:-r2}"
time_factor="${1:-0.75}"
pitch="${2:-10}"
[[ -x "$bench" ]] || { echo "no sondrift-bench at $bench (set SONDRIFT_BENCH)" >&2; exit 1; }
for tool in rubberband sox /usr/bin/time; do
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

# A voice-like input: a gliding tone with a tremolo, over a little noise, mono 16-bit 44100 Hz.
make_input() {  # seconds path
    [[ -f "$2" ]] && return
    sox -n -r 44100 -b 16 -c 1 "$2" synth "$1" sine 150-600 sine 300-1200 pinknoise \
        remix 1v0.4,2v0.3,3v0.05 tremolo 4 60 2>/dev/null
}

# One timed run: wall-clock seconds and processor seconds (user + system). On a busy machine
# the processor time is the fairer comparison.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    local t u s
    read -r t u s < <(tail -n 1 "$work/time")
    echo "$t $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')"
}

# The best (lowest) of two "wall cpu" pairs, by wall time.
better() {  # "wall cpu" "wall cpu"
    if [[ -z "$2" ]] || awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN { exit !(a < b) }'; then
        echo "$1"
    else
        echo "$2"
    fi
}

# Best of RUNS runs of a command.
best_seconds() {
    local best="" run
    for ((i = 0; i < runs; i++)); do
        run=$(timed "$@") || return 1
        best=$(better "$run" "$best")
    done
    echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

make_input 60 "$work/in60.wav"
echo "input: 60 s mono 44100 Hz; time factor $time_factor, pitch $pitch semitones; best of $runs"
printf "%-6s %-22s %-22s %-16s %s\n" engine "ours: wall (cpu) s" "rubberband: wall (cpu)" "ratio wall (cpu)" \
    "rubberband offline: wall (cpu)"
for eng in r2 r3; do
    flag=$([[ $eng == r2 ]] && echo -2 || echo -3)
    # The runs alternate, so that a change in the machine's load hits both sides alike.
    ours_best="" theirs_best="" offline_best=""
    for ((run = 0; run < runs; run++)); do
        ours_best=$(better "$(timed "$bench" stretch "$work/in60.wav" "$work/ours.wav" \
            "$time_factor" "$pitch" "$eng")" "$ours_best")
        theirs_best=$(better "$(timed rubberband -q "$flag" --realtime -t "$time_factor" \
            -p "$pitch" "$work/in60.wav" "$work/theirs.wav")" "$theirs_best")
        offline_best=$(better "$(timed rubberband -q "$flag" -t "$time_factor" -p "$pitch" \
            "$work/in60.wav" "$work/theirs-offline.wav")" "$offline_best")
    done
    read -r ours ours_cpu <<<"$ours_best"
    read -r theirs theirs_cpu <<<"$theirs_best"
    read -r offline offline_cpu <<<"$offline_best"
    printf "%-6s %-22s %-22s %-16s %s\n" "$eng" "$ours ($ours_cpu)" "$theirs ($theirs_cpu)" \
        "$(ratio "$ours" "$theirs") ($(ratio "$ours_cpu" "$theirs_cpu"))" "$offline ($offline_cpu)"
done

make_input 30 "$work/in30.wav"
echo "30-second take, each setting the voice presets use: wall (cpu) s (goal: under 1 s)"
printf "%-18s %-16s %s\n" "time/pitch" r2 r3
for setting in "0.5 0" "0.75 0" "1.5 0" "2.0 0" "1.0 5" "0.75 10" "1.0 -1" "1.0 -7"; do
    read -r tf st <<<"$setting"
    read -r r2 r2_cpu < <(best_seconds "$bench" stretch "$work/in30.wav" "$work/take.wav" "$tf" "$st" r2)
    read -r r3 r3_cpu < <(best_seconds "$bench" stretch "$work/in30.wav" "$work/take.wav" "$tf" "$st" r3)
    printf "%-18s %-16s %s\n" "$tf/$st" "$r2 ($r2_cpu)" "$r3 ($r3_cpu)"
done

make_input 3600 "$work/in3600.wav"
/usr/bin/time -v "$bench" stretch "$work/in3600.wav" "$work/long.wav" "$time_factor" "$pitch" \
    "$engine" 2>"$work/long.txt" >/dev/null || { cat "$work/long.txt" >&2; exit 1; }
peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/long.txt")
wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$work/long.txt")
echo "60-minute input ($engine): peak memory $((peak_kb / 1024)) MB (goal: under 100 MB), wall $wall"
