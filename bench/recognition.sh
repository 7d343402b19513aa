#!/usr/bin/env bash
# Measures the song-recognition engine the way a user meets it: a six-second take of a song
# from the music folder, through a microphone, a phone line or a noisy room.
#
# Two corpora, each with its own catalogue (made in the work folder, never committed):
#   - development: the Ogg Vorbis soundtrack of Debian's "wesnoth-1.16-music" package (41
#     orchestral pieces, every fifth held out of the catalogue) and generated songs
#     (sondrift-bench synth-song, stored as mp3 with a cover, flac, ogg and m4a with tags; 14
#     in the catalogue, 10 held out). The engine's thresholds are chosen on this corpus only.
#   - unseen: the game music of "supertux-data" and "hedgewars-data", real recorded music the
#     engine was never tuned on. Whole pieces are held out: every fifth piece, and the hard
#     negatives, pieces that share loops, instruments and tempo with a catalogue piece or are
#     the same piece in another arrangement (a remix, an old version, a sudden-death version,
#     a second variation), whose partner stays in the catalogue.
#
# Clips: CLIPS_PER_SONG (default 2) 6-second clips at random offsets of each catalogue piece
# and 3 of each held-out piece (6 of each hard negative), under each condition: clean; pink
# noise at +10, +5, 0, -5, -10 dB SNR; speech babble (six espeak-ng voices) at 0 dB; GSM 8 kHz;
# 64 kbps mp3; 300-3400 Hz band-pass; speed 0.98 and 1.02 (pitch and tempo, as a turntable);
# reverb. The SNR is that of the whole clip. Two more rows mix pink noise and babble at 0 dB
# within the band the fingerprint reads (300-3400 Hz, "-band"): speech puts most of its power
# there, music and pink noise about a fifth of theirs, so babble at 0 dB over the whole clip
# stands about 5 dB above the music in that band, where pink noise at 0 dB stands level with it.
#
# Printed:
#   - per condition, both corpora side by side: top-1 (right song, offset within 1 s), false
#     positives (a wrong song for a catalogue clip; any song for a held-out clip, the hard
#     negatives counted apart), lookup p50/p95 (ms);
#   - the catalogue's bytes per hour and its indexing speed (× real time on CORES cores);
#   - lookups on a 12-hour catalogue (the development pieces with sped-up, slowed-down and
#     reversed copies) and on a 100-hour one (both corpora's catalogue pieces with 20 such
#     copies each, about 2,000 songs);
#   - the peak memory of indexing a 10-hour file and the 100-hour folder on all workers;
#   - the first clip of a fresh process at about 4 and 100 hours (BEFORE: an older
#     sondrift-bench, timed alternately with this one on its own catalogues);
#   - the memory of learning the 12-hour folder against the idle process.
#
# Usage: bench/recognition.sh
# Environment: SONDRIFT_BENCH (default build/sondrift-bench; helpers in bench/common.sh),
#   BEFORE (an older sondrift-bench for the fresh-process comparison), WORK (default
#   /tmp/sondrift-recognition-bench; kept, so a second run reuses corpus and clips), TAG (names
#   this engine's catalogues and results in WORK, default "ours"), SEED (default 17),
#   CLIPS_PER_SONG (default 2), JOBS (parallel clip makers, default 4), CORES (cores the
#   indexing runs on, default all), PARTS (any of "tables big huge memory start", default all),
#   RUNS (fresh-process runs of each side, default 5).
# Installs what it misses with apt-get (as root): sox, ffmpeg, espeak-ng, wesnoth-1.16-music,
# supertux-data, hedgewars-data.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work="$(realpath -m "${WORK:-/tmp/sondrift-recognition-bench}")"
tag="${TAG:-ours}"
seed="${SEED:-17}"
clips_per_song="${CLIPS_PER_SONG:-2}"
jobs="${JOBS:-4}"
cores="${CORES:-$(nproc)}"
parts="${PARTS:-tables big huge memory start}"
runs="${RUNS:-5}"
before="${BEFORE:-}"
want() { [[ " $parts " == *" $1 "* ]]; }

packages=(sox ffmpeg espeak-ng wesnoth-1.16-music supertux-data hedgewars-data)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
bench_need_driver
bench_need sox ffmpeg ffprobe espeak-ng /usr/bin/time taskset
wesnoth=/usr/share/games/wesnoth/1.16/data/core/music
supertux=/usr/share/games/supertux2/music
hedgewars=/usr/share/games/hedgewars/Data/Music
for folder in "$wesnoth" "$supertux" "$hedgewars"; do [[ -d "$folder" ]] || bench_die "missing $folder"; done
echo "at start: $(bench_load); indexing on $cores cores"
# The indexing runs on the first CORES of the cores this script may run on (taskset -c 4-6
# bench/recognition.sh keeps it there).
allowed="$(taskset -pc $$ | sed 's/.*: //')"
core_list="$(awk -v list="$allowed" -v want="$cores" 'BEGIN {
    n = split(list, parts, ","); out = ""; taken = 0
    for (i = 1; i <= n && taken < want; i++) {
        m = split(parts[i], range, "-"); last = m > 1 ? range[2] : range[1]
        for (c = range[1]; c <= last && taken < want; c++) { out = out (taken ? "," : "") c; taken++ }
    }
    print out }')"
on_cores() { taskset -c "$core_list" "$@"; }

mkdir -p "$work"/{dev/music,dev/heldout,unseen/music,unseen/heldout,gen,big,huge,long,four}
RANDOM="$seed"
conditions=(clean pink+10 pink+5 pink0 pink0-band pink-5 pink-10 babble0 babble0-band gsm mp3-64k bandpass speed0.98 speed1.02 reverb)
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }

# --- corpora --------------------------------------------------------------------------------
i=0
for song in "$wesnoth"/*.ogg; do
    if ((i % 5 == 2)); then ln -sf "$song" "$work/dev/heldout/"; else ln -sf "$song" "$work/dev/music/"; fi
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
{ for n in $(seq 1 14); do echo "$n $work/dev/music"; done
  for n in $(seq 101 110); do echo "$n $work/dev/heldout"; done; } |
    xargs -P "$jobs" -L 1 bash -c 'formats=($formats_list); make_song "$0" "$1"'

# The unseen corpus. Hard negatives (held out) with the catalogue piece they resemble:
#   airship_remix / airship_2, forest2 forest3 forest_theme / forest, ghostforest2 / ghostforest,
#   voc-daytime2 / voc-daytime, cave_old / cave, fortress_old / fortress, olympics_sd / Olympics.
hard=(supertux-antarctic-airship_remix supertux-forest-forest2 supertux-forest-forest3
      supertux-forest-forest_theme supertux-forest-ghostforest2 supertux-antarctic-voc-daytime2
      supertux-retro-cave_old supertux-retro-fortress_old hedgewars-olympics_sd)
partners=(supertux-antarctic-airship_2 supertux-forest-forest supertux-forest-ghostforest
          supertux-antarctic-voc-daytime supertux-antarctic-cave supertux-castle-fortress hedgewars-Olympics)
is_hard() { local h; for h in "${hard[@]}"; do [[ "$1" == "$h" ]] && return 0; done; return 1; }
is_partner() { local h; for h in "${partners[@]}"; do [[ "$1" == "$h" ]] && return 0; done; return 1; }
i=0
for song in "$supertux"/*/*.ogg "$hedgewars"/*.ogg; do
    rel="${song#/usr/share/games/}"
    case "$rel" in
        supertux2/music/*) name="supertux-$(dirname "${rel#supertux2/music/}")-$(basename "$song" .ogg)" ;;
        *) name="hedgewars-$(basename "$song" .ogg)" ;;
    esac
    if is_hard "$name"; then
        ln -sf "$song" "$work/unseen/heldout/$name.ogg"
        continue
    fi
    if is_partner "$name"; then
        ln -sf "$song" "$work/unseen/music/$name.ogg"
        continue
    fi
    if ((i % 5 == 3)); then ln -sf "$song" "$work/unseen/heldout/$name.ogg"; else ln -sf "$song" "$work/unseen/music/$name.ogg"; fi
    i=$((i + 1))
done

# Speech babble: six voices reading different texts at once, 90 seconds.
babble="$work/babble.wav"
if [[ ! -f "$babble" ]]; then
    voices=(en-us en de fr es it)
    parts_=()
    for v in 0 1 2 3 4 5; do
        sed -n "$((v * 60 + 20)),$((v * 60 + 80))p" /usr/share/common-licenses/GPL-3 |
            espeak-ng -v "${voices[$v]}" -p $((30 + v * 8)) -s $((150 + v * 10)) -w "$work/gen/voice$v.wav" --stdin
        sox "$work/gen/voice$v.wav" -r 44100 -c 1 "$work/gen/voice$v-44.wav" trim 0 90 pad 0 90 trim 0 90
        parts_+=("$work/gen/voice$v-44.wav")
    done
    sox -m "${parts_[@]}" "$babble" norm -3
fi

# --- clips ----------------------------------------------------------------------------------
make_truth() {  # corpus
    local corpus="$1" truth="$work/$1/clips/truth.tsv"
    [[ -f "$truth" ]] && return
    mkdir -p "$work/$corpus/clips"
    : > "$truth.tmp"
    local id=0 kind folder per song length offset c
    for kind in in out; do
        folder="$work/$corpus/music"; per="$clips_per_song"
        [[ "$kind" == out ]] && { folder="$work/$corpus/heldout"; per=3; }
        for song in "$folder"/*; do
            # The soundtrack's "silence.ogg" is a silent track: it is catalogued, never clipped.
            [[ "$(basename "$song")" == silence.ogg ]] && continue
            length="$(duration "$song")"
            # Pieces shorter than a clip and its margin are catalogued, never clipped.
            awk -v l="$length" 'BEGIN { exit !(l >= 8) }' || continue
            local k="$kind" n="$per"
            if [[ "$kind" == out ]] && is_hard "$(basename "${song%.*}")"; then k=hard; n=6; fi
            for ((c = 0; c < n; c++)); do
                # A random offset with a tenth of a second's resolution, leaving 7 s at the end.
                offset="$(awk -v l="$length" -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.1f", rand() * (l - 7.5) }')"
                printf '%05d\t%s\t%s\t%s\n' "$id" "$song" "$offset" "$k" >> "$truth.tmp"
                id=$((id + 1))
            done
        done
    done
    mv "$truth.tmp" "$truth"
}

# A file's RMS level, after the sox effects given (none: over the whole band).
rms_of() {  # file [effect...]
    sox "$1" -n "${@:2}" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
# A clip with noise at a signal-to-noise ratio: the noise scaled to the clip's RMS level less
# the SNR, both levels measured after the sox effects given.
add_noise() {  # clip noise-file snr out [effect...]
    local rms nrms gain
    rms="$(rms_of "$1" "${@:5}")"
    nrms="$(rms_of "$2" "${@:5}")"
    # Both parts are turned down before they are summed, so the sum never clips.
    gain="$(awk -v s="$rms" -v n="$nrms" -v snr="$3" 'BEGIN { printf "%.6f", 0.15 * (n > 0 ? s / n : 0) / 10 ^ (snr / 20) }')"
    sox -m -v 0.15 "$1" -v "$gain" "$2" "$4" gain -n -1
}
# Six seconds of the babble, from a place that follows from the clip's id.
babble_for() {  # id out
    local start; start="$(awk -v r="$1" 'BEGIN { srand(r + 7); printf "%.2f", rand() * 80 }')"
    sox "$work/babble.wav" "$2" trim "$start" 6
}

make_clips() {  # clips-dir id song offset
    local dir="$1" id="$2" song="$3" offset="$4"
    [[ -f "$dir/reverb/$id.wav" ]] && return
    local tmp; tmp="$(mktemp -d)"
    ffmpeg -v error -y -ss "$offset" -t 6.5 -i "$song" -ac 1 -ar 44100 "$tmp/base.wav"
    sox "$tmp/base.wav" "$tmp/clip.wav" trim 0 6
    cp "$tmp/clip.wav" "$dir/clean/$id.wav"
    sox -n -r 44100 -c 1 "$tmp/pink.wav" synth 6 pinknoise vol 0.5
    for snr in +10 +5 0 -5 -10; do add_noise "$tmp/clip.wav" "$tmp/pink.wav" "${snr#+}" "$dir/pink$snr/$id.wav"; done
    babble_for "$id" "$tmp/babble.wav"
    add_noise "$tmp/clip.wav" "$tmp/babble.wav" 0 "$dir/babble0/$id.wav"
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
# The same noises at 0 dB SNR measured within 300-3400 Hz (made apart, so that clips made
# before these rows keep theirs).
make_band_clips() {  # clips-dir id
    local dir="$1" id="$2"
    [[ -f "$dir/pink0-band/$id.wav" ]] && return
    local tmp; tmp="$(mktemp -d)"
    babble_for "$id" "$tmp/babble.wav"
    add_noise "$dir/clean/$id.wav" "$tmp/babble.wav" 0 "$dir/babble0-band/$id.wav" sinc 300-3400
    sox -n -r 44100 -c 1 "$tmp/pink.wav" synth 6 pinknoise vol 0.5
    add_noise "$dir/clean/$id.wav" "$tmp/pink.wav" 0 "$dir/pink0-band/$id.wav" sinc 300-3400
    rm -rf "$tmp"
}
export -f rms_of add_noise babble_for make_clips make_band_clips
for corpus in dev unseen; do
    make_truth "$corpus"
    for condition in "${conditions[@]}"; do mkdir -p "$work/$corpus/clips/$condition"; done
    echo "== making $corpus clips ($(wc -l < "$work/$corpus/clips/truth.tsv") per condition)" >&2
    clipdir="$work/$corpus/clips" xargs -P "$jobs" -L 1 -d '\n' bash -c \
        'IFS=$'"'"'\t'"'"' read -r id song offset kind <<< "$0"; make_clips "$clipdir" "$id" "$song" "$offset"
         make_band_clips "$clipdir" "$id"' \
        < "$work/$corpus/clips/truth.tsv"
done

# --- recognition ----------------------------------------------------------------------------
# One line of figures for a condition: top-1, other offset, wrong song, false positives on
# held-out clips, false positives on hard negatives, p50, p95.
evaluate() {  # results-file truth-file
    awk -F'\t' '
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
            } else if (kind[id] == "hard") {
                total_hard++
                if ($2 != "-") wrong_hard++
            }
        }
        END {
            for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (ms[j] < ms[i]) { t = ms[i]; ms[i] = ms[j]; ms[j] = t }
            p50 = ms[int(0.5 * count + 0.5) > 0 ? int(0.5 * count + 0.5) : 1]
            p95 = ms[int(0.95 * count + 0.5) > 0 ? int(0.95 * count + 0.5) : 1]
            hard = total_hard ? sprintf("%d/%d", wrong_hard, total_hard) : "-"
            printf "%5.1f %% (%d/%d)\t%d\t%d\t%d/%d\t%s\t%.1f / %.1f\n",
                100 * right / total_in, right, total_in, elsewhere, wrong_in, wrong_out, total_out, hard, p50, p95
        }' "$2" "$1"
}

recognize() {  # home music-folder clips... > results
    local home="$1" folder="$2"
    shift 2
    SONDRIFT_HOME="$home" "$bench" recognize "$folder" "$@"
}

catalogue_of() {  # home folder out
    [[ -s "$3" ]] || SONDRIFT_HOME="$1" on_cores "$bench" catalogue "$2" > "$3" 2> "$3.log"
}
hours_of() { awk -F'\t' '$1 == "audio_seconds" { printf "%.1f", $2 / 3600 }' "$1"; }

if want tables; then
    declare -A rows
    for corpus in dev unseen; do
        home="$work/home-$tag-$corpus"
        catalogue_of "$home" "$work/$corpus/music" "$work/$corpus/catalogue-$tag.txt"
        truth="$work/$corpus/clips/truth.tsv"
        echo "$corpus: $(awk -F'\t' '$1 == "tracks" { print $2 }' "$work/$corpus/catalogue-$tag.txt") songs," \
             "$(hours_of "$work/$corpus/catalogue-$tag.txt") h in the catalogue;" \
             "held out: $(ls "$work/$corpus/heldout" | wc -l) pieces; clips per condition:" \
             "$(awk -F'\t' '$4 == "in"' "$truth" | wc -l) catalogue, $(awk -F'\t' '$4 == "out"' "$truth" | wc -l) held out," \
             "$(awk -F'\t' '$4 == "hard"' "$truth" | wc -l) hard negatives"
        for condition in "${conditions[@]}"; do
            out="$work/$corpus/clips/$condition.$tag.results"
            recognize "$home" "$work/$corpus/music" "$work/$corpus/clips/$condition"/*.wav > "$out" 2> "$out.log"
            rows[$corpus.$condition]="$(evaluate "$out" "$truth")"
        done
    done
    echo
    echo "| condition | development: top-1 | other offset | wrong song | false pos. held out | lookup p50 / p95 ms | unseen: top-1 | other offset | wrong song | false pos. held out | false pos. hard negatives | lookup p50 / p95 ms |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for condition in "${conditions[@]}"; do
        IFS=$'\t' read -r d1 d2 d3 d4 _ d6 <<< "${rows[dev.$condition]}"
        IFS=$'\t' read -r u1 u2 u3 u4 u5 u6 <<< "${rows[unseen.$condition]}"
        echo "| $condition | $d1 | $d2 | $d3 | $d4 | $d6 | $u1 | $u2 | $u3 | $u4 | $u5 | $u6 |"
    done
    echo
    echo "Hard negatives matched (unseen corpus, any condition): piece -> matched file (clips)"
    for condition in "${conditions[@]}"; do
        awk -F'\t' 'FNR == NR { kind[$1] = $4; song[$1] = $2; next }
            { n = split($1, p, "/"); id = p[n]; sub(/\.wav$/, "", id)
              if (kind[id] != "in" && $2 != "-") print song[id] " -> " $2 }' \
            "$work/unseen/clips/truth.tsv" "$work/unseen/clips/$condition.$tag.results"
    done | sed "s|$work/unseen/||g" | sort | uniq -c | sed 's/^/  /'
    for corpus in dev unseen; do
        awk -F'\t' -v c="$corpus" '{ v[$1] = $2 } END {
            printf "%s catalogue on disk: %d bytes for %.2f h = %.2f MB per hour of music (%d landmarks)\n",
                c, v["bytes"], v["audio_seconds"] / 3600, v["bytes"] / (v["audio_seconds"] / 3600) / 1e6, v["hashes"] }' \
            "$work/$corpus/catalogue-$tag.txt"
    done
    # Indexing speed: a fresh catalogue of the development folder.
    rm -rf "$work/home-$tag-speed"
    SONDRIFT_HOME="$work/home-$tag-speed" on_cores "$bench" catalogue "$work/dev/music" > "$work/index-speed-$tag.txt" 2>/dev/null
    echo "Indexing from scratch: $(awk -F'\t' '$1 == "seconds" { s = $2 } $1 == "indexing_speed" { x = $2 } END { printf "%.1f s, %.0f x real time", s, x }' "$work/index-speed-$tag.txt")" \
         "on $cores cores (load average $(cut -d' ' -f1-3 /proc/loadavg))"
fi

# --- large catalogues -----------------------------------------------------------------------
variant() {  # source out-folder speed reversed(0/1)
    local base; base="$(basename "$1")"; base="${base%.*}"
    local out="$2/$base-speed$3"
    [[ "$4" == 1 ]] && out="$out-reversed"
    [[ -f "$out.wav" ]] && return
    if [[ "$4" == 1 ]]; then sox "$1" -r 8000 -c 1 "$out.tmp.wav" speed "$3" reverse 2>/dev/null
    else sox "$1" -r 8000 -c 1 "$out.tmp.wav" speed "$3" 2>/dev/null; fi
    mv "$out.tmp.wav" "$out.wav"
}
export -f variant
decoded_source() {  # song -> a file sox can read (the generated songs' m4a/mp3 go through a WAVE file)
    case "$1" in
        *.ogg|*.flac|*.wav) echo "$1" ;;
        *) local out="$work/gen/$(basename "${1%.*}").wav"
           [[ -f "$out" ]] || ffmpeg -v error -y -i "$1" -ac 1 "$out"
           echo "$out" ;;
    esac
}
big_table() {  # home folder label corpora...
    local home="$1" folder="$2" label="$3" corpus condition
    shift 3
    for corpus in "$@"; do
        for condition in clean pink0 pink-5 babble0 speed1.02; do
            out="$work/$corpus/clips/$condition.$tag.$label.results"
            recognize "$home" "$folder" "$work/$corpus/clips/$condition"/*.wav > "$out" 2> "$out.log"
            # The folder links the same files: compare by the file's real path.
            awk -F'\t' 'BEGIN { OFS = "\t" } { if ($2 != "-") { cmd = "readlink -f \"" $2 "\""; cmd | getline real; close(cmd); $2 = real } print }' \
                "$out" > "$out.real"
            awk -F'\t' 'BEGIN { OFS = "\t" } { cmd = "readlink -f \"" $2 "\""; cmd | getline real; close(cmd); $2 = real; print }' \
                "$work/$corpus/clips/truth.tsv" > "$work/$corpus/clips/truth.real"
            IFS=$'\t' read -r a b c d e f <<< "$(evaluate "$out.real" "$work/$corpus/clips/truth.real")"
            echo "| $label | $corpus | $condition | $a | $b | $c | $d | $e | $f |"
        done
    done
}
big_header() {
    echo "| catalogue | corpus | condition | top-1 | other offset | wrong song | false pos. held out | false pos. hard | lookup p50 / p95 ms |"
    echo "|---|---|---|---|---|---|---|---|---|"
}

if want big; then
    # About 12 hours: the development catalogue with three speeds and a reversed copy of each.
    for song in "$work/dev/music"/*; do ln -sf "$(readlink -f "$song")" "$work/big/"; done
    for song in "$work/dev/music"/*; do
        src="$(decoded_source "$(readlink -f "$song")")"
        for v in 1.07 0.93 1.15; do echo "$src $work/big $v 0"; done
        echo "$src $work/big 1.0 1"
    done | xargs -P "$jobs" -L 1 bash -c 'variant "$0" "$1" "$2" "$3"'
    catalogue_of "$work/home-$tag-big" "$work/big" "$work/big-catalogue-$tag.txt"
    echo
    echo "12-hour catalogue: $(awk -F'\t' '$1 == "tracks" { t = $2 } $1 == "audio_seconds" { h = $2 / 3600 } $1 == "bytes" { b = $2 } $1 == "hashes" { l = $2 } END { printf "%d songs, %.1f hours, %.1f MB on disk (%.2f MB per hour), %d landmarks", t, h, b / 1e6, b / 1e6 / h, l }' "$work/big-catalogue-$tag.txt")"
    big_header
    big_table "$work/home-$tag-big" "$work/big" 12h dev
fi

if want huge || want memory || want start; then
    # About 100 hours and 2,000 songs: both corpora's catalogue pieces, each with 20 copies at
    # other speeds, forwards and reversed.
    for song in "$work/dev/music"/* "$work/unseen/music"/*; do ln -sf "$(readlink -f "$song")" "$work/huge/$(basename "$song")"; done
    for song in "$work/dev/music"/* "$work/unseen/music"/*; do
        src="$(decoded_source "$(readlink -f "$song")")"
        for v in 0.75 0.80 0.85 0.90 0.93 1.07 1.10 1.15 1.20 1.25 1.30; do echo "$src $work/huge $v 0"; done
        for v in 0.80 0.85 0.90 0.93 1.0 1.07 1.10 1.15 1.20; do echo "$src $work/huge $v 1"; done
    done | xargs -P "$jobs" -L 1 bash -c 'variant "$0" "$1" "$2" "$3"'
fi

if want huge; then
    # Made once per TAG (its indexing time and memory are kept with it): remove
    # $WORK/huge-catalogue-$TAG.txt to make it again.
    if [[ ! -s "$work/huge-catalogue-$tag.txt" ]]; then
        rm -rf "$work/home-$tag-huge"
        SONDRIFT_HOME="$work/home-$tag-huge" on_cores /usr/bin/time -f "%M %e" -o "$work/huge-time-$tag.txt" \
            "$bench" catalogue "$work/huge" > "$work/huge-catalogue-$tag.txt" 2>/dev/null
        cp "$work/huge-catalogue-$tag.txt" "$work/home-$tag-huge/catalogue.txt"
    fi
    echo
    echo "100-hour catalogue: $(awk -F'\t' '$1 == "tracks" { t = $2 } $1 == "audio_seconds" { h = $2 / 3600 } $1 == "bytes" { b = $2 } $1 == "hashes" { l = $2 } $1 == "indexing_speed" { x = $2 } END { printf "%d songs, %.1f hours, %.1f MB on disk (%.2f MB per hour), %d landmarks, indexed at %.0f x real time", t, h, b / 1e6, b / 1e6 / h, l, x }' "$work/huge-catalogue-$tag.txt")" \
         "on $cores cores, peak memory $(awk '{ printf "%.0f MB", $1 / 1024 }' "$work/huge-time-$tag.txt") (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    big_header
    big_table "$work/home-$tag-huge" "$work/huge" 100h dev unseen
fi

if want memory; then
    # A 10-hour file: the development pieces one after another, again and again, mono 8 kHz.
    long="$work/long/ten-hours.ogg"
    if [[ ! -f "$long" ]]; then
        : > "$work/gen/long.txt"
        total=0
        while ((total < 36000)); do
            for song in "$wesnoth"/*.ogg; do
                echo "file '$song'" >> "$work/gen/long.txt"
                total=$((total + $(printf '%.0f' "$(duration "$song")")))
                ((total >= 36000)) && break
            done
        done
        ffmpeg -v error -y -f concat -safe 0 -i "$work/gen/long.txt" -t 36000 -ac 1 -ar 8000 -c:a libvorbis -q:a 2 "$work/long/tmp.ogg"
        mv "$work/long/tmp.ogg" "$long"
    fi
    rm -rf "$work/home-$tag-long"
    SONDRIFT_HOME="$work/home-$tag-long" on_cores /usr/bin/time -f "%M %e" -o "$work/long-time-$tag.txt" \
        "$bench" catalogue "$work/long" > "$work/long-catalogue-$tag.txt" 2>/dev/null
    echo
    echo "Indexing a $(hours_of "$work/long-catalogue-$tag.txt")-hour file: peak memory $(awk '{ printf "%.0f MB, %.0f s", $1 / 1024, $2 }' "$work/long-time-$tag.txt")"
    if [[ "$("$bench" help 2>&1)" == *$'\n  learn '* ]]; then
        rm -rf "$work/home-$tag-learn"
        SONDRIFT_HOME="$work/home-$tag-learn" on_cores "$bench" learn "$work/big" "$work/dev/clips/clean/00000.wav" > "$work/learn-$tag.txt"
        awk -F'\t' '{ v[$1] = $2 } END { printf "Learning the %.1f-hour folder as the application does: %.0f MB idle, %.0f MB after learning and one recognition (%+.0f MB; its own memory %+.0f MB, the rest pages of the mapped index)\n",
            v["audio_seconds"] / 3600, v["rss_idle_kb"] / 1024, v["rss_after_kb"] / 1024, (v["rss_after_kb"] - v["rss_idle_kb"]) / 1024,
            (v["anon_after_kb"] - v["anon_idle_kb"]) / 1024 }' "$work/learn-$tag.txt"
    fi
fi

if want start; then
    # The first clip in a fresh process: the catalogue is on disk, the process starts, reads
    # a take, fingerprints it and looks it up. Whole-process wall time, the lookup's own time
    # (the first lookup loads the catalogue) and the peak memory.
    for song in "$work/dev/music"/*.ogg "$work/unseen/music"/*; do ln -sf "$(readlink -f "$song")" "$work/four/"; done
    clip="$work/unseen/clips/clean/$(awk -F'\t' '$4 == "in" { print $1; exit }' "$work/unseen/clips/truth.tsv").wav"
    sides=("$tag=$bench")
    [[ -n "$before" ]] && sides+=("before=$before")
    declare -A first_wall first_lookup first_rss
    # Each side's catalogues: its own 100-hour one (made above, or made here) and one of about
    # four hours.
    start_home() {  # size side-name
        if [[ "$1" == huge ]]; then echo "$work/home-$2-huge"; else echo "$work/home-$2-start-$1"; fi
    }
    for size in four huge; do
        for side in "${sides[@]}"; do
            name="${side%%=*}"; driver="${side#*=}"
            home="$(start_home "$size" "$name")"
            [[ -s "$home/catalogue.txt" ]] || { mkdir -p "$home"; SONDRIFT_HOME="$home" on_cores "$driver" catalogue "$work/$size" > "$home/catalogue.txt" 2>/dev/null; }
        done
        for ((r = 0; r < runs; r++)); do
            for side in "${sides[@]}"; do
                name="${side%%=*}"; driver="${side#*=}"
                home="$(start_home "$size" "$name")"
                sync; start=$(date +%s.%N)
                SONDRIFT_HOME="$home" /usr/bin/time -f "%M" -o "$work/start.mem" "$driver" recognize "$work/$size" "$clip" > "$work/start.out" 2>/dev/null
                end=$(date +%s.%N)
                first_wall[$size.$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
                first_lookup[$size.$name]+="$(awk -F'\t' '{ printf "%.3f", $5 / 1000 }' "$work/start.out") "
                first_rss[$size.$name]+="$(awk '{ printf "%.0f", $1 / 1024 }' "$work/start.mem") "
            done
        done
    done
    echo
    echo "First clip in a fresh process ($runs runs of each side, alternating; median [min-max]):"
    echo "| catalogue | engine | whole process s | lookup (with loading) s | peak memory MB |"
    echo "|---|---|---|---|---|"
    for size in four huge; do
        hours="$(hours_of "$(start_home "$size" "$tag")/catalogue.txt")"
        for side in "${sides[@]}"; do
            name="${side%%=*}"
            read -r wm wl wh < <(bench_stats ${first_wall[$size.$name]})
            read -r lm ll lh < <(bench_stats ${first_lookup[$size.$name]})
            read -r mm _ _ < <(bench_stats ${first_rss[$size.$name]})
            echo "| $hours h | $name | $wm [$wl-$wh] | $lm [$ll-$lh] | $mm |"
        done
    done
    if [[ -n "$before" ]]; then
        for size in four huge; do
            ratios=()
            read -ra a <<< "${first_wall[$size.$tag]}"; read -ra b <<< "${first_wall[$size.before]}"
            for ((r = 0; r < runs; r++)); do ratios+=("$(bench_div "${a[r]}" "${b[r]}")"); done
            echo "$(hours_of "$(start_home "$size" "$tag")/catalogue.txt") h: whole process $tag / before = $(bench_ratio_text "${ratios[@]}") (median of pairwise ratios)"
        done
    fi
fi
echo "at end: $(bench_load)"
