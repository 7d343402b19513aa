#!/usr/bin/env bash
# Measures the song-recognition engine the way a user meets it: a six-second take of a song
# from the music folder, through a microphone, a phone line or a noisy room.
#
# The corpus (made in the work folder, never committed):
#   - real recorded music: the Ogg Vorbis soundtrack of Debian's "wesnoth-1.16-music" package
#     (41 orchestral pieces, about 2.1 hours); every fifth piece is held out of the catalogue;
#   - generated songs (sondrift-bench synth-song: drums, bass, chords, melody), stored as mp3
#     (with a cover picture), flac, ogg and m4a with tags; 14 in the catalogue, 10 held out.
# The catalogue is built with `sondrift-bench catalogue`, the clips are recognised with
# `sondrift-bench recognize` (the same code as the application).
#
# Clips: CLIPS_PER_SONG (default 2) 6-second clips at random offsets of each catalogue song and
# 3 of each held-out song, under each condition: clean; pink noise at +10, +5, 0, -5, -10 dB
# SNR; speech babble (six espeak-ng voices) at 0 dB; GSM 8 kHz; 64 kbps mp3; 300-3400 Hz
# band-pass; speed 0.98 and 1.02 (pitch and tempo, as a turntable); reverb.
#
# Printed per condition: top-1 accuracy (right song, offset within 1 s), false positives
# (a wrong song for a catalogue clip; any song for a held-out clip), lookup p50/p95 (ms).
# Then the catalogue's bytes per hour of music and its indexing speed (× real time), and a
# lookup-time run on a catalogue of more than 10 hours (the corpus plus sped-up, slowed-down
# and reversed copies of it, which are distinct songs to the fingerprinter).
#
# Usage: bench/recognition.sh
# Environment: SONDRIFT_BENCH (default build/sondrift-bench; helpers in bench/common.sh), WORK (default
#   /tmp/sondrift-recognition-bench; kept, so a second run reuses the corpus), SEED (default
#   17), CLIPS_PER_SONG (default 2), JOBS (parallel clip makers, default 4), BIG (0 skips the
#   10-hour run; "only" runs just that).
# Needs sox, ffmpeg, espeak-ng and wesnoth-1.16-music (apt-get install -y espeak-ng
# wesnoth-1.16-music).
set -euo pipefail
source "$(dirname "$0")/common.sh"

root="$bench_root"
work="$(realpath -m "${WORK:-/tmp/sondrift-recognition-bench}")"
seed="${SEED:-17}"
clips_per_song="${CLIPS_PER_SONG:-2}"
jobs="${JOBS:-4}"
big="${BIG:-1}"
wesnoth=/usr/share/games/wesnoth/1.16/data/core/music
bench_need_driver
bench_need sox ffmpeg ffprobe espeak-ng
echo "at start: $(bench_load)"
[[ -d "$wesnoth" ]] || { echo "the real-music corpus is missing: apt-get install -y wesnoth-1.16-music" >&2; exit 1; }

mkdir -p "$work"/{music,heldout,gen,clips,home,bighome,big}
export SONDRIFT_HOME="$work/home"
RANDOM="$seed"
conditions=(clean pink+10 pink+5 pink0 pink-5 pink-10 babble0 gsm mp3-64k bandpass speed0.98 speed1.02 reverb)

duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }

# --- corpus ---------------------------------------------------------------------------------
i=0
for song in "$wesnoth"/*.ogg; do
    if ((i % 5 == 2)); then ln -sf "$song" "$work/heldout/"; else ln -sf "$song" "$work/music/"; fi
    i=$((i + 1))
done
formats=(mp3 flac ogg m4a)
make_song() {  # seed folder
    local n="$1" dir="$2" format="${formats[$(( $1 % 4 ))]}"
    local out="$dir/generated-$n.$format"
    [[ -f "$out" ]] && return
    local seconds=$(( 150 + (n * 37) % 100 ))
    "$bench" synth-song "$n" "$seconds" "$work/gen/$n.wav"
    local tags=(-metadata "title=Generated song $n" -metadata "artist=Synth Band $((n % 3))"
                -metadata "album=Generated Album $((n % 4))" -metadata "track=$n")
    case "$format" in
        mp3) ffmpeg -v error -y -f lavfi -i "color=c=0x$(printf '%06x' $((n * 2654435 % 16777216))):s=600x600" -frames:v 1 "$work/gen/$n-cover.png"
             ffmpeg -v error -y -i "$work/gen/$n.wav" -i "$work/gen/$n-cover.png" -map 0 -map 1 -c:a libmp3lame -b:a 192k \
                 -c:v png -disposition:v attached_pic "${tags[@]}" "$out" ;;
        flac) ffmpeg -v error -y -i "$work/gen/$n.wav" "${tags[@]}" "$out" ;;
        ogg) ffmpeg -v error -y -i "$work/gen/$n.wav" -c:a libvorbis -q:a 4 "${tags[@]}" "$out" ;;
        m4a) ffmpeg -v error -y -i "$work/gen/$n.wav" -c:a aac -b:a 160k "${tags[@]}" "$out" ;;
    esac
    rm -f "$work/gen/$n.wav"
}
export -f make_song
export bench work
export formats_list="${formats[*]}"
{ for n in $(seq 1 14); do echo "$n $work/music"; done
  for n in $(seq 101 110); do echo "$n $work/heldout"; done; } |
    xargs -P "$jobs" -L 1 bash -c 'formats=($formats_list); make_song "$0" "$1"'

# Speech babble: six voices reading different texts at once, 90 seconds.
babble="$work/babble.wav"
if [[ ! -f "$babble" ]]; then
    voices=(en-us en de fr es it)
    parts=()
    for v in 0 1 2 3 4 5; do
        sed -n "$((v * 60 + 20)),$((v * 60 + 80))p" /usr/share/common-licenses/GPL-3 |
            espeak-ng -v "${voices[$v]}" -p $((30 + v * 8)) -s $((150 + v * 10)) -w "$work/gen/voice$v.wav" --stdin
        sox "$work/gen/voice$v.wav" -r 44100 -c 1 "$work/gen/voice$v-44.wav" trim 0 90 pad 0 90 trim 0 90
        parts+=("$work/gen/voice$v-44.wav")
    done
    sox -m "${parts[@]}" "$babble" norm -3
fi

# --- catalogue ------------------------------------------------------------------------------
echo "== catalogue of $work/music" >&2
"$bench" catalogue "$work/music" > "$work/catalogue.txt"
cat "$work/catalogue.txt" >&2

# --- clips ----------------------------------------------------------------------------------
truth="$work/clips/truth.tsv"
if [[ ! -f "$truth" ]]; then
    : > "$truth.tmp"
    id=0
    for kind in in out; do
        folder="$work/music"; per="$clips_per_song"
        [[ "$kind" == out ]] && { folder="$work/heldout"; per=3; }
        for song in "$folder"/*; do
            # The soundtrack's "silence.ogg" is a silent track: it is catalogued, never clipped.
            [[ "$(basename "$song")" == silence.ogg ]] && continue
            length="$(duration "$song")"
            for ((c = 0; c < per; c++)); do
                # A random offset with a tenth of a second's resolution, leaving 7 s at the end.
                offset="$(awk -v l="$length" -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.1f", rand() * (l - 7.5) }')"
                printf '%05d\t%s\t%s\t%s\n' "$id" "$song" "$offset" "$kind" >> "$truth.tmp"
                id=$((id + 1))
            done
        done
    done
    mv "$truth.tmp" "$truth"
fi

make_clips() {  # id song offset
    local id="$1" song="$2" offset="$3" dir="$work/clips"
    [[ -f "$dir/reverb/$id.wav" ]] && return
    local tmp; tmp="$(mktemp -d)"
    ffmpeg -v error -y -ss "$offset" -t 6.5 -i "$song" -ac 1 -ar 44100 "$tmp/base.wav"
    sox "$tmp/base.wav" "$tmp/clip.wav" trim 0 6
    cp "$tmp/clip.wav" "$dir/clean/$id.wav"
    local rms; rms="$(sox "$tmp/clip.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')"
    # Noise at a signal-to-noise ratio: the noise scaled to the clip's RMS level less the SNR.
    add_noise() {  # noise-file snr out
        local nrms gain
        nrms="$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')"
        # Both parts are turned down before they are summed, so the sum never clips.
        gain="$(awk -v s="$rms" -v n="$nrms" -v snr="$2" 'BEGIN { printf "%.6f", 0.15 * (n > 0 ? s / n : 0) / 10 ^ (snr / 20) }')"
        sox -m -v 0.15 "$tmp/clip.wav" -v "$gain" "$1" "$3" gain -n -1
    }
    sox -n -r 44100 -c 1 "$tmp/pink.wav" synth 6 pinknoise vol 0.5
    for snr in +10 +5 0 -5 -10; do add_noise "$tmp/pink.wav" "${snr#+}" "$dir/pink$snr/$id.wav"; done
    local start; start="$(awk -v r="$id" 'BEGIN { srand(r + 7); printf "%.2f", rand() * 80 }')"
    sox "$work/babble.wav" "$tmp/babble.wav" trim "$start" 6
    add_noise "$tmp/babble.wav" 0 "$dir/babble0/$id.wav"
    sox "$tmp/clip.wav" -r 8000 -c 1 "$tmp/phone.gsm"
    sox "$tmp/phone.gsm" -r 44100 "$dir/gsm/$id.wav"
    ffmpeg -v error -y -i "$tmp/clip.wav" -c:a libmp3lame -b:a 64k "$tmp/clip.mp3"
    ffmpeg -v error -y -i "$tmp/clip.mp3" -ac 1 -ar 44100 "$dir/mp3-64k/$id.wav"
    sox "$tmp/clip.wav" "$dir/bandpass/$id.wav" sinc 300-3400
    sox "$tmp/base.wav" "$dir/speed0.98/$id.wav" speed 0.98 rate 44100 trim 0 6
    sox "$tmp/base.wav" "$dir/speed1.02/$id.wav" speed 1.02 rate 44100 trim 0 6
    sox "$tmp/clip.wav" "$tmp/reverb.wav" reverb 60 50 100 100 20 0 trim 0 6
    mv "$tmp/reverb.wav" "$dir/reverb/$id.wav"
    rm -rf "$tmp"
}
export -f make_clips
for condition in "${conditions[@]}"; do mkdir -p "$work/clips/$condition"; done
echo "== making clips ($(wc -l < "$truth") per condition)" >&2
xargs -P "$jobs" -L 1 -d '\n' bash -c 'IFS=$'"'"'\t'"'"' read -r id song offset kind <<< "$0"; make_clips "$id" "$song" "$offset"' < "$truth"

# --- recognition ----------------------------------------------------------------------------
evaluate() {  # results-file truth-file condition
    awk -F'\t' -v condition="$3" '
        FNR == NR { song[$1] = $2; offset[$1] = $3; kind[$1] = $4; next }
        {
            n = split($1, parts, "/"); id = parts[n]; sub(/\.wav$/, "", id)
            ms[++count] = $5
            if (kind[id] == "in") {
                total_in++
                if ($2 == song[id] && ($3 - offset[id]) <= 1 && ($3 - offset[id]) >= -1) right++
                else if ($2 == song[id]) elsewhere++
                else if ($2 != "-") wrong_in++
            } else if (kind[id] == "out") {
                total_out++
                if ($2 != "-") wrong_out++
            }
        }
        END {
            # Percentiles of the lookup times (nearest rank).
            for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (ms[j] < ms[i]) { t = ms[i]; ms[i] = ms[j]; ms[j] = t }
            p50 = ms[int(0.5 * count + 0.5) > 0 ? int(0.5 * count + 0.5) : 1]
            p95 = ms[int(0.95 * count + 0.5) > 0 ? int(0.95 * count + 0.5) : 1]
            printf "| %-10s | %5.1f %% (%d/%d) | %d | %4.1f %% (%d/%d) | %4.1f %% (%d/%d) | %6.1f | %6.1f |\n", condition,
                100 * right / total_in, right, total_in, elsewhere, 100 * wrong_in / total_in, wrong_in, total_in,
                100 * wrong_out / total_out, wrong_out, total_out, p50, p95
        }' "$2" "$1"
}

recognize_condition() {  # home music-folder condition results
    SONDRIFT_HOME="$1" "$bench" recognize "$2" "$work/clips/$3"/*.wav > "$4" 2> "$4.log"
}

echo
echo "Catalogue: $(awk -F'\t' '$1 == "tracks" { print $2 }' "$work/catalogue.txt") songs," \
     "$(awk -F'\t' '$1 == "audio_seconds" { printf "%.2f", $2 / 3600 }' "$work/catalogue.txt") hours;" \
     "held out: $(ls "$work/heldout" | wc -l) songs; clips: $(awk -F'\t' '$4 == "in"' "$truth" | wc -l) in, $(awk -F'\t' '$4 == "out"' "$truth" | wc -l) held out, per condition"
echo
header() {
    echo "| condition | top-1 (right song, offset within 1 s) | right song, other offset | wrong song (catalogue clips) | false positives (held-out clips) | lookup p50 ms | p95 ms |"
    echo "|---|---|---|---|---|---|---|"
}
header
for condition in "${conditions[@]}"; do
    [[ "$big" == only ]] && break
    recognize_condition "$work/home" "$work/music" "$condition" "$work/clips/$condition.results"
    evaluate "$work/clips/$condition.results" "$truth" "$condition"
done
awk -F'\t' '
    { v[$1] = $2 }
    END {
        printf "\nCatalogue on disk: %d bytes for %.2f h = %.2f MB per hour of music (%d landmarks in memory)\n",
            v["bytes"], v["audio_seconds"] / 3600, v["bytes"] / (v["audio_seconds"] / 3600) / 1e6, v["hashes"]
    }' "$work/catalogue.txt"

# Indexing speed: a fresh catalogue of the same folder, with the machine's load beside it.
[[ "$big" == only ]] || rm -rf "$work/home-index"
[[ "$big" == only ]] || SONDRIFT_HOME="$work/home-index" "$bench" catalogue "$work/music" > "$work/index-speed.txt" 2>/dev/null
echo "Indexing from scratch: $(awk -F'\t' '$1 == "seconds" { s = $2 } $1 == "indexing_speed" { x = $2 } END { printf "%.1f s, %.0f x real time", s, x }' "$work/index-speed.txt")" \
     "on $(nproc) cores (load average $(cut -d' ' -f1-3 /proc/loadavg))"

# --- a catalogue of more than 10 hours, for the lookup time ---------------------------------
if [[ "$big" != 0 ]]; then
    for song in "$work/music"/*; do ln -sf "$(readlink -f "$song")" "$work/big/"; done
    variant() {  # song
        local base; base="$(basename "$1")"; base="${base%.*}"
        for v in 1.07 0.93 1.15; do
            [[ -f "$work/big/$base-speed$v.wav" ]] || sox "$1" -r 8000 -c 1 "$work/big/$base-speed$v.wav" speed "$v" 2>/dev/null
        done
        [[ -f "$work/big/$base-reversed.wav" ]] || sox "$1" -r 8000 -c 1 "$work/big/$base-reversed.wav" reverse 2>/dev/null
    }
    export -f variant
    ls "$work/music"/*.ogg | xargs -P "$jobs" -I{} bash -c 'variant "{}"'
    for song in "$work/music"/generated-*; do
        base="$(basename "$song")"; base="${base%.*}"
        [[ -f "$work/big/$base-reversed.wav" ]] && continue
        ffmpeg -v error -y -i "$song" -ac 1 "$work/gen/$base-decoded.wav"
        variant "$work/gen/$base-decoded.wav"
        for v in speed1.07 speed0.93 speed1.15 reversed; do
            mv "$work/big/$base-decoded-$v.wav" "$work/big/$base-$v.wav"
        done
        rm -f "$work/gen/$base-decoded.wav"
    done
    SONDRIFT_HOME="$work/bighome" "$bench" catalogue "$work/big" > "$work/big-catalogue.txt" 2>/dev/null
    echo
    echo "Large catalogue: $(awk -F'\t' '$1 == "tracks" { t = $2 } $1 == "audio_seconds" { h = $2 / 3600 } $1 == "bytes" { b = $2 } $1 == "hashes" { l = $2 } END { printf "%d songs, %.1f hours, %.1f MB on disk, %d landmarks", t, h, b / 1e6, l }' "$work/big-catalogue.txt")"
    echo
    header
    for condition in clean pink0 speed1.02; do
        recognize_condition "$work/bighome" "$work/big" "$condition" "$work/clips/$condition.big.results"
        # The big folder links the same files: compare by the file's real path.
        awk -F'\t' 'BEGIN { OFS = "\t" } { if ($2 != "-") { cmd = "readlink -f \"" $2 "\""; cmd | getline real; close(cmd); $2 = real } print }' \
            "$work/clips/$condition.big.results" > "$work/clips/$condition.big.real"
        awk -F'\t' 'BEGIN { OFS = "\t" } { cmd = "readlink -f \"" $2 "\""; cmd | getline real; close(cmd); $2 = real; print }' "$truth" > "$truth.real"
        evaluate "$work/clips/$condition.big.real" "$truth.real" "$condition"
    done
fi
echo "at end: $(bench_load)"
