#!/usr/bin/env bash
# Times the voice changer's time-stretch renderer beside the rubberband command-line tool on
# the same 60-second input and settings (ratio ours / rubberband; the goal is 1.1 or less with
# the same engine). Both run in streaming (real-time) mode, the mode the renderer uses;
# rubberband's default offline mode (two passes) is timed too, for reference only.
# Then it times a 30-second take at each setting the voice presets use (goal: under one second)
# and takes of 1, 2, 4, 10 and 60 minutes with their peak memory (goals: the time grows in a
# straight line with the length, at the 2-minute take's rate, and the memory stays under
# 120 MB whatever the length). With BEFORE set to another sondrift-bench (for example one built
# from an earlier commit), each length alternates that build and this one run by run and
# prints both, with the median of the pairwise ratios this / before. The background mix
# (sondrift-bench mix Applause), encoded in segments as the stretch is, is timed by length too.
#
# Usage: bench/stretch.sh [TIME_FACTOR [PITCH_SEMITONES]]    (default 0.75 10, the "Minion" voice)
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              ENGINE (r2 or r3: the engine of the takes by length; default r2),
#              BENCH_SECONDS (the compared input, default 60), TAKE_SECONDS (default 30),
#              LENGTHS (the takes by length, in seconds; default "60 120 240 600 3600"),
#              LONG_RUNS (timed runs of a take over 4 minutes, default 3), BEFORE,
#              PARTS (which parts run: any of "engine presets lengths mixes"; default all
#              four; "mixes" times the background mix by take length, as "lengths" the
#              stretch).
set -euo pipefail
source "$(dirname "$0")/common.sh"

engine="${ENGINE:-r2}"
time_factor="${1:-0.75}"
pitch="${2:-10}"
seconds="${BENCH_SECONDS:-60}"
take_seconds="${TAKE_SECONDS:-30}"
lengths="${LENGTHS:-60 120 240 600 3600}"
long_runs="${LONG_RUNS:-3}"
before="${BEFORE:-}"
parts="${PARTS:-engine presets lengths mixes}"
bench_need_driver
bench_need rubberband sox /usr/bin/time
[[ -z "$before" || -x "$before" ]] || bench_die "no sondrift-bench at $before (BEFORE)"
bench_work
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME"

# A voice-like input: a gliding tone with a tremolo, over a little noise, mono 16-bit 44100 Hz.
make_input() {  # seconds path
    [[ -f "$2" ]] && return
    sox -n -r 44100 -b 16 -c 1 "$2" synth "$1" sine 150-600 sine 300-1200 pinknoise \
        remix 1v0.4,2v0.3,3v0.05 tremolo 4 60 2>/dev/null
}

bench_header
echo "time factor $time_factor, pitch $pitch semitones"

if [[ " $parts " == *" engine "* ]]; then
    make_input "$seconds" "$work/in.wav"
    echo "input: $seconds s mono 44100 Hz"
    bench_table_header "engine (both streaming)"
    for eng in r2 r3; do
        flag=$([[ $eng == r2 ]] && echo -2 || echo -3)
        bench_compare "$(q "$bench") stretch $(q "$work/in.wav") $(q "$work/ours.wav") $time_factor $pitch $eng" \
            "rubberband -q $flag --realtime -t $time_factor -p $pitch $(q "$work/in.wav") $(q "$work/theirs.wav")"
        bench_table_row "$eng"
        bench_repeat "rubberband -q $flag -t $time_factor -p $pitch $(q "$work/in.wav") $(q "$work/theirs-offline.wav")"
        echo "  rubberband $eng offline (reference only): wall $rep_wall s, cpu $rep_cpu s"
    done
fi

if [[ " $parts " == *" presets "* ]]; then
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
fi

# Times one command by take length, beside BEFORE when it is set, with the peak memory.
#   by_length WHAT ARGUMENTS...   the sondrift-bench arguments, with IN and OUT standing for the
#                                 input and the output (OUT.ext)
by_length() {
    local what="$1"
    shift
    echo "$what by take length: wall and cpu in s, peak = the largest resident memory, MB"
    if [[ -n "$before" ]]; then
        echo "before: $before"
        printf '%-8s %-5s %-17s %-17s %-19s %-10s %-11s %s\n' take runs "now wall/cpu" \
            "before wall/cpu" "ratio wall" "now peak" "before peak" "now s/min"
    else
        printf '%-8s %-5s %-24s %-24s %-10s %s\n' take runs wall cpu peak "s/min"
    fi
    local length runs label ours word i m lo hi wall_text per_minute
    for length in $lengths; do
        make_input "$length" "$work/long-$length.wav"
        runs=$bench_runs
        ((length > 240)) && runs=$long_runs
        label="$((length / 60))m$(printf '%02d' $((length % 60)))s"
        local -a now=() old=()
        for word in "$@"; do
            case "$word" in
                IN) now+=("$(q "$work/long-$length.wav")"); old+=("$(q "$work/long-$length.wav")") ;;
                OUT.*) now+=("$(q "$work/long-now.${word#OUT.}")"); old+=("$(q "$work/long-before.${word#OUT.}")") ;;
                *) now+=("$(q "$word")"); old+=("$(q "$word")") ;;
            esac
        done
        ours="$(q "$bench") ${now[*]}"
        if [[ -n "$before" ]]; then
            bench_compare "$ours" "$(q "$before") ${old[*]}" "$runs"
            printf '%-8s %-5s %-17s %-17s %-19s %-10s %-11s %s\n' "$label" "$runs" \
                "$cmp_ours_wall/$cmp_ours_cpu" "$cmp_ref_wall/$cmp_ref_cpu" "$cmp_wall_ratio" \
                "$cmp_ours_peak" "$cmp_ref_peak" \
                "$(awk -v w="$cmp_ours_wall" -v l="$length" 'BEGIN { printf "%.3f", w * 60 / l }')"
        else
            local -a peaks=() walls=() cpus=()
            for ((i = 0; i < bench_warmup; i++)); do bench_time_once "$ours"; done
            for ((i = 0; i < runs; i++)); do
                bench_time_once "$ours"
                walls+=("$bench_wall"); cpus+=("$bench_cpu"); peaks+=("$bench_peak_mb")
            done
            read -r m lo hi < <(bench_stats "${walls[@]}")
            wall_text="$m [$lo-$hi]"
            per_minute=$(awk -v w="$m" -v l="$length" 'BEGIN { printf "%.3f", w * 60 / l }')
            read -r m lo hi < <(bench_stats "${cpus[@]}")
            printf '%-8s %-5s %-24s %-24s %-10s %s\n' "$label" "$runs" "$wall_text" "$m [$lo-$hi]" \
                "$(bench_median "${peaks[@]}")" "$per_minute"
        fi
        rm -f "$work"/long-now.* "$work"/long-before.*
    done
    echo "at $what's end: $(bench_load)"
}

if [[ " $parts " == *" lengths "* ]]; then
    echo "(goals: wall per minute of take about that of the 2-minute take; peak under 120 MB)"
    by_length "the stretch ($time_factor, $pitch, $engine)" stretch IN OUT.wav "$time_factor" "$pitch" "$engine"
fi
if [[ " $parts " == *" mixes "* ]]; then
    echo "(the background mix is encoded in segments as it is made: the same goals)"
    by_length "the background mix (Applause)" mix Applause IN OUT.m4a
fi
bench_footer
