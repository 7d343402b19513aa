#!/usr/bin/env bash
# Times the music-library picker over a music folder of SONGS (default 2000) short tagged
# songs, as a user meets it:
#   cold start    no index yet: the first open probes every song (goal: complete under 2 s)
#   index exists  a new process, the index written by an earlier one (goal: under 0.3 s)
#   second open   the picker opened again in the same process (goal: under 0.05 s)
# "first rows" is when the picker first showed songs, "complete" when the refresh it waited
# for had ended and the picker showed the whole list. Each case runs once as a warm-up, then
# BENCH_RUNS times; the figures are the median [min-max] of the driver's own times.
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

bench_header
echo "music folder: $songs songs ($(du -sh "$music" | cut -f1))"

# Runs the picker twice in one process; sets first_rows, first_complete, second_complete.
run_picker() {
    "$bench" music-picker "$home" "$music" 2 >"$work/picker.out" 2>"$work/picker.err" ||
        { cat "$work/picker.err" >&2; bench_die "music-picker failed"; }
    grep -q "^open 1: $songs songs" "$work/picker.out" || bench_die "the picker did not list $songs songs"
    first_rows=$(sed -n 's/^open 1: .*first rows in \([0-9.-]*\) s.*/\1/p' "$work/picker.out")
    first_complete=$(sed -n 's/^open 1: .*complete in \([0-9.]*\) s/\1/p' "$work/picker.out")
    second_complete=$(sed -n 's/^open 2: .*complete in \([0-9.]*\) s/\1/p' "$work/picker.out")
}

drop_index() { rm -f "$home/Library/Caches/MusicLibrary.sqlite"{,-wal,-shm}; }

cold_rows=() cold=() warm_rows=() warm=() second=()
for ((i = -bench_warmup; i < bench_runs; i++)); do
    drop_index
    run_picker
    ((i >= 0)) && { cold_rows+=("$first_rows"); cold+=("$first_complete"); second+=("$second_complete"); }
    run_picker
    ((i >= 0)) && { warm_rows+=("$first_rows"); warm+=("$first_complete"); second+=("$second_complete"); }
done

stat_text() { local m lo hi; read -r m lo hi < <(bench_stats "$@"); echo "$m [$lo-$hi]"; }
printf '%-22s %-24s %-24s %s\n' "case" "first rows (s)" "complete (s)" "goal"
printf '%-22s %-24s %-24s %s\n' "cold start" "$(stat_text "${cold_rows[@]}")" "$(stat_text "${cold[@]}")" "< 2"
printf '%-22s %-24s %-24s %s\n' "index exists" "$(stat_text "${warm_rows[@]}")" "$(stat_text "${warm[@]}")" "< 0.3"
printf '%-22s %-24s %-24s %s\n' "second open" "" "$(stat_text "${second[@]}")" "< 0.05"
echo "index file: $(du -h "$home/Library/Caches/MusicLibrary.sqlite" | cut -f1)"
bench_footer
