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

bench_header
echo "take: $take_seconds s mono 16-bit 44100 Hz; goal: wall under 1 s at every preset"
if [[ -n "$before" ]]; then
    echo "before: $before"
    printf '%-16s %-14s %-14s %-20s %s\n' preset "wall now/cpu" "before/cpu" "ratio wall" \
        "ratio cpu"
else
    printf '%-16s %-24s %s\n' preset "wall" cpu
fi
while IFS='|' read -r name arguments; do
    [[ "$name" =~ $only ]] || continue
    stem=$(echo "$name" | tr -c 'A-Za-z0-9\n' '-')
    ours=$(command_for "$bench" "$arguments" "$stem-now")
    if [[ -n "$before" ]]; then
        bench_compare "$ours" "$(command_for "$before" "$arguments" "$stem-before")"
        printf '%-16s %-14s %-14s %-20s %s\n' "$name" "$cmp_ours_wall/$cmp_ours_cpu" \
            "$cmp_ref_wall/$cmp_ref_cpu" "$cmp_wall_ratio" "$cmp_cpu_ratio"
    else
        bench_repeat "$ours"
        printf '%-16s %-24s %s\n' "$name" "$rep_wall" "$rep_cpu"
    fi
done < <(presets)
bench_footer
