# Shared helpers of the benchmark scripts; every script sources this file.
#
# A comparison runs one warm-up of each side, then BENCH_RUNS pairs, ours then the reference
# (A B A B ...), so a change in the machine's load hits both sides alike. It reports, for wall
# time and for processor time (user + system of the whole command, pipes included), the
# median of each side and the median of the pairwise ratios ours / reference with their min
# and max. The machine's load average is printed before and after. No "best of" figures.
#
# Environment read here:
#   SONDRIFT_BENCH  the sondrift-bench executable (default build/sondrift-bench)
#   BENCH_RUNS      timed pairs of runs (default 5; fewer only for a quick check of a script)
#   BENCH_WARMUP    warm-up runs of each side before the timed ones (default 1)
#   WORK            the work folder (default a new temporary folder, removed at the end)

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${SONDRIFT_BENCH:-$bench_root/build/sondrift-bench}"
bench_runs="${BENCH_RUNS:-${RUNS:-5}}"
bench_warmup="${BENCH_WARMUP:-1}"

bench_die() { echo "$*" >&2; exit 1; }

# Stops unless each named tool is on the PATH (or an executable path).
bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || bench_die "$tool is not installed"
    done
}

# Stops unless the sondrift-bench driver is built.
bench_need_driver() {
    [[ -x "$bench" ]] || bench_die "no sondrift-bench at $bench (set SONDRIFT_BENCH)"
}

# Sets `work`: WORK when given (kept), else a temporary folder removed at exit.
bench_work() {
    if [[ -n "${WORK:-}" ]]; then
        work="$(realpath -m "$WORK")"
        mkdir -p "$work"
    else
        work="$(mktemp -d)"
        trap 'rm -rf "$work"' EXIT
    fi
}

# Quotes one word for a command string run by bash -c.
q() { printf '%q' "$1"; }

# The machine's load: the 1, 5 and 15-minute load averages and the number of cores.
bench_load() {
    printf 'load average %s on %s cores' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
}

# The opening lines of a report: what is repeated, and the load at the start.
bench_header() {
    echo "runs: $bench_warmup warm-up + $bench_runs timed of each side, alternating ours / reference"
    ((bench_runs >= 5)) || echo "note: fewer than 5 timed runs (BENCH_RUNS=$bench_runs): a check, not a figure"
    echo "at start: $(bench_load)"
}

bench_footer() {
    echo "at end: $(bench_load)"
    echo "figures: median of the runs; ratio = median of the pairwise ratios ours / reference [min-max]"
}

# Runs the command string once under bash -c; sets bench_wall and bench_cpu (seconds) and
# bench_peak_mb (the largest resident memory of any one process of the command, MB), and keeps
# its standard error in $work/last.err. The processor time counts every process of the
# command (a pipe's both ends), as bash waits for them all.
bench_time_once() {
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S %M" -o "$work/last.time" bash -c "$1" </dev/null >/dev/null 2>"$work/last.err" ||
        { cat "$work/last.err" >&2; bench_die "failed: $1"; }
    end=$(date +%s.%N)
    bench_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    bench_cpu=$(tail -n 1 "$work/last.time" | awk '{ printf "%.3f", $1 + $2 }')
    bench_peak_mb=$(tail -n 1 "$work/last.time" | awk '{ printf "%.1f", $3 / 1024 }')
}

# "median min max" of the numbers given ("nan", from a zero time, is left out).
bench_stats() {
    printf '%s\n' "$@" | grep -E '^[0-9.]+$' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a n/a n/a"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

bench_median() { local m _; read -r m _ < <(bench_stats "$@"); echo "$m"; }

# "median [min-max]" of ratios, two decimals.
bench_ratio_text() {
    local m lo hi
    read -r m lo hi < <(bench_stats "$@")
    [[ $m == n/a ]] && { echo n/a; return; }
    printf '%.2f [%.2f-%.2f]' "$m" "$lo" "$hi"
}

bench_div() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f", a / b; else print "nan" }'; }

# The in-process time sondrift-bench reports on its standard error ("... in 0.123 s").
bench_reported_seconds() { sed -n 's/.* in \([0-9.]*\) s$/\1/p' "$1" | tail -n 1; }

# Compares two command strings: warm-up, then BENCH_RUNS (or the third argument) alternating
# pairs. Sets
#   cmp_ours_wall cmp_ref_wall cmp_ours_cpu cmp_ref_cpu  (medians, seconds)
#   cmp_wall_ratio cmp_cpu_ratio                          ("median [min-max]")
#   cmp_ours_peak cmp_ref_peak                            (medians of the peak memory, MB)
#   cmp_ours_inproc  (median of ours' own reported time, when it reports one; else empty)
bench_compare() {
    local ours="$1" ref="$2" runs="${3:-$bench_runs}" i t
    local -a ow=() rw=() oc=() rc=() wr=() cr=() op=() rp=() inproc=()
    for ((i = 0; i < bench_warmup; i++)); do
        bench_time_once "$ours"
        bench_time_once "$ref"
    done
    for ((i = 0; i < runs; i++)); do
        bench_time_once "$ours"
        ow+=("$bench_wall"); oc+=("$bench_cpu"); op+=("$bench_peak_mb")
        t=$(bench_reported_seconds "$work/last.err")
        [[ -n "$t" ]] && inproc+=("$t")
        bench_time_once "$ref"
        rw+=("$bench_wall"); rc+=("$bench_cpu"); rp+=("$bench_peak_mb")
        wr+=("$(bench_div "${ow[i]}" "$bench_wall")")
        cr+=("$(bench_div "${oc[i]}" "$bench_cpu")")
    done
    cmp_ours_wall=$(bench_median "${ow[@]}"); cmp_ref_wall=$(bench_median "${rw[@]}")
    cmp_ours_cpu=$(bench_median "${oc[@]}"); cmp_ref_cpu=$(bench_median "${rc[@]}")
    cmp_ours_peak=$(bench_median "${op[@]}"); cmp_ref_peak=$(bench_median "${rp[@]}")
    cmp_wall_ratio=$(bench_ratio_text "${wr[@]}")
    cmp_cpu_ratio=$(bench_ratio_text "${cr[@]}")
    cmp_ours_inproc=""
    ((${#inproc[@]} > 0)) && cmp_ours_inproc=$(bench_median "${inproc[@]}")
    return 0
}

# Times one command string alone: warm-up, then BENCH_RUNS runs. Sets rep_wall and rep_cpu
# ("median [min-max]", seconds) and rep_wall_median.
bench_repeat() {
    local i
    local -a w=() c=()
    for ((i = 0; i < bench_warmup; i++)); do bench_time_once "$1"; done
    for ((i = 0; i < bench_runs; i++)); do
        bench_time_once "$1"
        w+=("$bench_wall"); c+=("$bench_cpu")
    done
    local m lo hi
    read -r m lo hi < <(bench_stats "${w[@]}")
    rep_wall_median=$m
    rep_wall="$m [$lo-$hi]"
    read -r m lo hi < <(bench_stats "${c[@]}")
    rep_cpu="$m [$lo-$hi]"
}

# Header and row of a comparison table: label, ours and reference medians (wall / cpu), and
# the two ratios.
bench_table_header() {
    printf '%-26s %-15s %-15s %-20s %s\n' "${1:-}" "ours wall/cpu" "ref wall/cpu" \
        "ratio wall" "ratio cpu"
}
bench_table_row() {
    printf '%-26s %-15s %-15s %-20s %s\n' "$1" "$cmp_ours_wall/$cmp_ours_cpu" \
        "$cmp_ref_wall/$cmp_ref_cpu" "$cmp_wall_ratio" "$cmp_cpu_ratio"
}
