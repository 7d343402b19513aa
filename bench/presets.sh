#!/usr/bin/env bash
# Times every voice-changer preset on a 30-second take (goal: each under one second of wall
# time), with the same sondrift-bench command the preset's render runs:
#   tempo and pitch voices   sondrift-bench stretch IN OUT TIME_FACTOR PITCH
#   echoes, room, reversal   sondrift-bench effect NAME IN OUT
#   phone and horror         sondrift-bench effect phone|horror IN OUT
#   backgrounds              sondrift-bench mix BACKGROUND IN OUT
# The take is mono 16-bit 44100 Hz, as the recorder writes it: a voice-like gliding tone with a
# tremolo over a little noise.
#
# With BEFORE set to another sondrift-bench (for example one built from an earlier commit), each
# preset alternates that build and this one run by run and reports both medians and the median
# of the pairwise ratios this / before; without it, this build's figures alone.
#
# Usage: bench/presets.sh
# Environment: see bench/common.sh (SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK), and
#              BEFORE (the sondrift-bench to compare with), TAKE_SECONDS (default 30),
#              ONLY (a regular expression: only the presets whose name matches).
set -euo pipefail
source "$(dirname "$0")/common.sh"

take_seconds="${TAKE_SECONDS:-30}"
before="${BEFORE:-}"
only="${ONLY:-.}"
bench_need_driver
bench_need sox /usr/bin/time
[[ -z "$before" || -x "$before" ]] || bench_die "no sondrift-bench at $before (BEFORE)"
bench_work
export SONDRIFT_HOME="$work/home"
mkdir -p "$SONDRIFT_HOME"

take="$work/take.wav"
[[ -f "$take" ]] || sox -n -r 44100 -b 16 -c 1 "$take" synth "$take_seconds" sine 150-600 \
    sine 300-1200 pinknoise remix 1v0.4,2v0.3,3v0.05 tremolo 4 60 2>/dev/null

# The presets in the voice changer's order: shown name | the sondrift-bench arguments, with IN
# and OUT standing for the take and the result.
presets() {
    cat <<'TABLE'
Echo|effect echo IN OUT.wav
Echo More|effect moreEcho IN OUT.wav
Echo Mountains|effect mountainsEcho IN OUT.wav
Echo Room|effect room IN OUT.wav
Very Fast|stretch IN OUT.wav 0.5 0
Slow|stretch IN OUT.wav 1.5 0
Very Slow|stretch IN OUT.wav 2.0 0
Fast|stretch IN OUT.wav 0.75 0
Phone|effect phone IN OUT.wav
Baby Boy|stretch IN OUT.wav 1.0 5
Minion|stretch IN OUT.wav 0.75 10
Applause|mix Applause IN OUT.m4a
Backwards|effect backwards IN OUT.wav
City|mix City IN OUT.m4a
Football Stadum|mix Crowds IN OUT.m4a
Forest|mix Jungle IN OUT.m4a
Horror|effect horror IN OUT.m4a
Radio|mix Radio IN OUT.m4a
Rainy Day|mix Rain IN OUT.m4a
Windy Day|mix Windy IN OUT.m4a
Windy Day2|mix RainAndCity IN OUT.m4a
TABLE
}

# The command string for one build: its driver, then the preset's arguments.
command_for() {  # driver arguments output-stem
    local driver="$1" arguments="$2" stem="$3" word out=()
    for word in $arguments; do
        case "$word" in
            IN) out+=("$(q "$take")") ;;
            OUT.*) out+=("$(q "$work/$stem.${word#OUT.}")") ;;
            *) out+=("$(q "$word")") ;;
        esac
    done
    echo "$(q "$driver") ${out[*]}"
}

# Alternates the two command strings (warm-up, then BENCH_RUNS pairs) like bench_compare, and
# also collects the render's own time that sondrift-bench reports on each side. Sets the cmp_*
# figures of bench_compare and inproc_now, inproc_before, inproc_ratio.
compare_with_render_times() {
    local now="$1" old="$2" i t
    local -a nw=() ow=() nc=() oc=() wr=() cr=() ni=() oi=() ir=()
    for ((i = 0; i < bench_warmup; i++)); do
        bench_time_once "$now"
        bench_time_once "$old"
    done
    for ((i = 0; i < bench_runs; i++)); do
        bench_time_once "$now"
        nw+=("$bench_wall"); nc+=("$bench_cpu")
        t=$(bench_reported_seconds "$work/last.err"); ni+=("${t:-nan}")
        bench_time_once "$old"
        ow+=("$bench_wall"); oc+=("$bench_cpu")
        t=$(bench_reported_seconds "$work/last.err"); oi+=("${t:-nan}")
        wr+=("$(bench_div "${nw[i]}" "$bench_wall")")
        cr+=("$(bench_div "${nc[i]}" "$bench_cpu")")
        ir+=("$(bench_div "${ni[i]}" "${oi[i]}")")
    done
    cmp_ours_wall=$(bench_median "${nw[@]}"); cmp_ref_wall=$(bench_median "${ow[@]}")
    cmp_ours_cpu=$(bench_median "${nc[@]}"); cmp_ref_cpu=$(bench_median "${oc[@]}")
    cmp_wall_ratio=$(bench_ratio_text "${wr[@]}")
    cmp_cpu_ratio=$(bench_ratio_text "${cr[@]}")
    inproc_now=$(bench_median "${ni[@]}"); inproc_before=$(bench_median "${oi[@]}")
    inproc_ratio=$(bench_ratio_text "${ir[@]}")
}

bench_header
echo "take: $take_seconds s mono 16-bit 44100 Hz; goal: the render under 1 s at every preset"
echo "render = the render's own time as sondrift-bench reports it (the application runs it"
echo "in-process); wall and cpu = the whole sondrift-bench process, start-up included"
if [[ -n "$before" ]]; then
    echo "before: $before"
    printf '%-16s %-13s %-13s %-19s %-15s %-15s %-19s %s\n' preset "render now" "render before" \
        "ratio render" "wall now/cpu" "before/cpu" "ratio wall" "ratio cpu"
else
    printf '%-16s %-24s %-24s %s\n' preset render wall cpu
fi
while IFS='|' read -r name arguments; do
    [[ "$name" =~ $only ]] || continue
    stem=$(echo "$name" | tr -c 'A-Za-z0-9\n' '-')
    ours=$(command_for "$bench" "$arguments" "$stem-now")
    if [[ -n "$before" ]]; then
        compare_with_render_times "$ours" "$(command_for "$before" "$arguments" "$stem-before")"
        printf '%-16s %-13s %-13s %-19s %-15s %-15s %-19s %s\n' "$name" "$inproc_now" \
            "$inproc_before" "$inproc_ratio" "$cmp_ours_wall/$cmp_ours_cpu" \
            "$cmp_ref_wall/$cmp_ref_cpu" "$cmp_wall_ratio" "$cmp_cpu_ratio"
    else
        local_renders=()
        for ((i = 0; i < bench_warmup; i++)); do bench_time_once "$ours"; done
        walls=() cpus=()
        for ((i = 0; i < bench_runs; i++)); do
            bench_time_once "$ours"
            walls+=("$bench_wall"); cpus+=("$bench_cpu")
            t=$(bench_reported_seconds "$work/last.err"); local_renders+=("${t:-nan}")
        done
        read -r m lo hi < <(bench_stats "${local_renders[@]}")
        render_text="$m [$lo-$hi]"
        read -r m lo hi < <(bench_stats "${walls[@]}")
        wall_text="$m [$lo-$hi]"
        read -r m lo hi < <(bench_stats "${cpus[@]}")
        printf '%-16s %-24s %-24s %s\n' "$name" "$render_text" "$wall_text" "$m [$lo-$hi]"
    fi
done < <(presets)
bench_footer
