#!/usr/bin/env bash
# Times the music-library picker over a music folder of SONGS (default 2000) short tagged
# songs, as a user meets it:
#   cold start    no index yet: the first open probes every song (goal: complete under 2 s)
#   index exists  a new process, the index written by an earlier one (goal: under 0.3 s)
#   second open   the picker opened again in the same process (goal: under 0.05 s)
# "first rows" is when the picker first showed songs, "all shown" when it showed every song of
# the folder, "complete" when the refresh it waited for had ended (every file listed and
# checked) and the picker had its answer; "processor" is the process's processor time over
# the open, every thread counted. Each case runs once as a warm-up, then BENCH_RUNS times; the
# figures are the median [min-max] of the driver's own times. The songs' files stay in the
# page cache between runs (a cold start here means no index, not a cold disk).
#
# The songs (made once with ffmpeg in the work folder, kept when WORK is given): 2 s tones in
# mp3, m4a, flac and ogg by turns, in nested artist and album folders, tagged with title,
# artist and album (some titles with quotes).
#
# Usage: bench/music-library.sh
# Environment: SONDRIFT_BENCH, BENCH_RUNS, BENCH_WARMUP, WORK (see bench/common.sh), SONGS.
set -euo pipefail
source "$(dirname "$0")/common.sh"

songs="${SONGS:-2000}"
bench_need_driver
bench_need ffmpeg
bench_work
music="$work/music-$songs"
home="$work/home"

make_songs() {
    local formats=(mp3 m4a flac ogg) codecs=("libmp3lame -b:a 96k" "aac -b:a 64k" flac libvorbis)
    local src="$work/src" f i args=() batch=0
    mkdir -p "$src" "$music.part"
    for f in 0 1 2 3; do
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$((300 + 100 * f)):duration=2" \
            -c:a ${codecs[f]} "$src/tone.${formats[f]}"
    done
    # One ffmpeg per batch of outputs of one format: each output copies the tone and tags it.
    flush() {
        ((${#args[@]})) && ffmpeg -nostdin -loglevel error -y -i "$src/tone.$1" "${args[@]}"
        args=()
        batch=0
    }
    for f in 0 1 2 3; do
        for ((i = f; i < songs; i += 4)); do
            local artist="Artist $((i % 40))" album="Album $((i % 200))" title="Song $i"
            ((i % 10 == 0)) && title="It's \"Song\" $i"
            local dir="$music.part/$artist/$album"
            mkdir -p "$dir"
            args+=(-map 0:a -c copy -map_metadata -1 -metadata "title=$title" -metadata "artist=$artist"
                   -metadata "album=$album" "$dir/$(printf '%04d' "$i") Track.${formats[f]}")
            ((++batch == 100)) && flush "${formats[f]}"
        done
        flush "${formats[f]}"
    done
    mv "$music.part" "$music"
}

if [[ ! -d "$music" ]]; then
    echo "making $songs songs in $music ..."
    make_songs
fi
count=$(find "$music" -type f | wc -l)
((count == songs)) || bench_die "$music holds $count songs, not $songs"

echo "runs: $bench_warmup warm-up + $bench_runs timed of each case (no reference tool: the goals are absolute)"
echo "at start: $(bench_load)"
echo "music folder: $songs songs ($(du -sh "$music" | cut -f1))"

# Runs the picker twice in one process; sets <field>_1 and <field>_2 for the two opens.
run_picker() {
    "$bench" music-picker "$home" "$music" 2 >"$work/picker.out" 2>"$work/picker.err" ||
        { cat "$work/picker.err" >&2; bench_die "music-picker failed"; }
    grep -q "^open 1: $songs songs" "$work/picker.out" || bench_die "the picker did not list $songs songs"
    local n
    for n in 1 2; do
        local line
        line=$(grep "^open $n:" "$work/picker.out")
        printf -v "rows_$n" '%s' "$(sed -n 's/.*first rows in \([0-9.-]*\) s.*/\1/p' <<<"$line")"
        printf -v "shown_$n" '%s' "$(sed -n 's/.*all shown in \([0-9.]*\) s.*/\1/p' <<<"$line")"
        printf -v "complete_$n" '%s' "$(sed -n 's/.*complete in \([0-9.]*\) s.*/\1/p' <<<"$line")"
        printf -v "cpu_$n" '%s' "$(sed -n 's/.*processor \([0-9.]*\) s.*/\1/p' <<<"$line")"
    done
}

drop_index() { rm -f "$home/Library/Caches/MusicLibrary.sqlite"{,-wal,-shm}; }

# Per case: first rows, all shown, complete, processor time.
declare -a c_rows c_shown c_complete c_cpu w_rows w_shown w_complete w_cpu s_rows s_shown s_complete s_cpu
keep() {  # case open
    local p=$1 n=$2 v
    v="rows_$n"; eval "${p}_rows+=(\"\${!v}\")"
    v="shown_$n"; eval "${p}_shown+=(\"\${!v}\")"
    v="complete_$n"; eval "${p}_complete+=(\"\${!v}\")"
    v="cpu_$n"; eval "${p}_cpu+=(\"\${!v}\")"
}
for ((i = -bench_warmup; i < bench_runs; i++)); do
    drop_index
    run_picker
    ((i >= 0)) && { keep c 1; keep s 2; }
    run_picker
    ((i >= 0)) && { keep w 1; keep s 2; }
done

stat_text() { local m lo hi; read -r m lo hi < <(bench_stats "$@"); echo "$m [$lo-$hi]"; }
row() {  # label prefix goal
    local p=$2 r s c u
    eval "r=(\"\${${p}_rows[@]}\"); s=(\"\${${p}_shown[@]}\"); c=(\"\${${p}_complete[@]}\"); u=(\"\${${p}_cpu[@]}\")"
    printf '%-14s %-22s %-22s %-22s %-22s %s\n' "$1" "$(stat_text "${r[@]}")" "$(stat_text "${s[@]}")" \
        "$(stat_text "${c[@]}")" "$(stat_text "${u[@]}")" "$3"
}
echo
echo "seconds, median [min-max]; all shown: every song on the list; complete: the refresh confirmed it"
printf '%-14s %-22s %-22s %-22s %-22s %s\n' "case" "first rows" "all shown" "complete" "processor" "goal"
row "cold start" c "< 2"
row "index exists" w "< 0.3"
row "second open" s "< 0.05"
echo "index file: $(du -h "$home/Library/Caches/MusicLibrary.sqlite" | cut -f1)"
echo "at end: $(bench_load)"
