#!/usr/bin/env bash
# What sondrift-bench's commands answer for input they cannot use: an unreadable file is
# neither "no match" nor "no tempo", and a missing music folder is not an empty one. Each
# says why on the standard error and exits 1; the work they could do is still done. A
# conversion, done or failed, leaves nothing beside its input and no working file behind.
#
#   bash tests/bench/exit-status.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: tests/bench/exit-status.sh BUILD_DIR}" && pwd)"
bench="$build/sondrift-bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SONDRIFT_HOME="$work/home"

fail() {
    echo "exit-status: $*" >&2
    exit 1
}

# expect STATUS TEXT COMMAND...: the command ends with STATUS and its output says TEXT.
expect() {
    local status="$1" text="$2" out rc=0
    shift 2
    out="$(timeout 120 "$@" 2>&1)" || rc=$?
    [[ "$rc" == "$status" ]] || fail "$* ended with $rc, not $status: $out"
    grep -qF -- "$text" <<<"$out" || fail "$* did not say \"$text\": $out"
}

le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $((($1 >> 16) & 65535)))"; }
# wave PATH RATE FRAMES: a mono 16-bit WAVE file of silence at any rate its header can claim.
wave() {
    local data=$(($3 * 2))
    {
        printf 'RIFF'"$(le32 $((36 + data)))"'WAVEfmt '
        printf "$(le32 16)$(le16 1)$(le16 1)$(le32 "$2")$(le32 $(($2 * 2)))$(le16 2)$(le16 16)"
        printf 'data'"$(le32 "$data")"
        head -c "$data" /dev/zero
    } >"$1"
}

# The tempo of a file whose rate no audio uses cannot be measured: it cannot be read.
for rate in 1 999 769000; do
    wave "$work/rate-$rate.wav" "$rate" 20
    expect 1 "unsupported sample rate $rate Hz" "$bench" tempo "$work/rate-$rate.wav"
done

# A missing music folder keeps the catalogue as it was.
mkdir -p "$work/music"
"$bench" synth-song 1 8 "$work/music/one.wav"
"$bench" synth-song 2 8 "$work/music/two.wav"
expect 0 $'tracks\t2' "$bench" catalogue "$work/music"
expect 1 "the music folder $work/unplugged is missing" "$bench" catalogue "$work/unplugged"
expect 0 $'unchanged\t2' "$bench" catalogue "$work/music"

# Clips that cannot be read say why, after every other clip is answered; none of them hangs.
"$bench" synth-song 1 8 "$work/take.wav"
: >"$work/empty.wav"
head -c 5000 /dev/urandom >"$work/garbage.wav"
mkfifo "$work/fifo.wav"
expect 1 "4 of 5 clips cannot be read" "$bench" recognize "$work/music" "$work/empty.wav" \
    "$work/garbage.wav" "$work/fifo.wav" /dev/zero "$work/take.wav"
expect 1 "$work/take.wav"$'\t'"$work/music/one.wav" "$bench" recognize "$work/music" \
    "$work/fifo.wav" "$work/take.wav"
expect 1 "$work/fifo.wav cannot be read: cannot open $work/fifo.wav: not a regular file" \
    "$bench" recognize "$work/music" "$work/fifo.wav"

# A song of the music folder converted in each format: the result goes into the documents
# folder, nothing is written beside the song, and no working file stays in the home's tmp,
# whether the conversion succeeded or failed.
convert_home="$work/convert-home"
mkdir -p "$work/songs"
ffmpeg -v error -y -i "$work/music/one.wav" -c:a aac "$work/songs/song.m4a"
for type in 0 1 2; do
    expect 0 "convert: saved" env SONDRIFT_HOME="$convert_home" "$bench" convert \
        "$work/songs/song.m4a" "saved$type" "$type"
done
mkdir -p "$convert_home/Documents/blocked.mp3"
expect 1 "convert: FAILED blocked" env SONDRIFT_HOME="$convert_home" "$bench" convert \
    "$work/songs/song.m4a" blocked 2
[[ "$(ls -A "$work/songs")" == "song.m4a" ]] ||
    fail "a conversion wrote beside its input: $(ls -A "$work/songs" | tr '\n' ' ')"
[[ -z "$(ls -A "$convert_home/tmp")" ]] ||
    fail "working files left behind: $(ls -A "$convert_home/tmp" | tr '\n' ' ')"
[[ "$(ls -A "$convert_home/Documents" | tr '\n' ' ')" == "blocked.mp3 saved0.m4a saved1.aif saved2.mp3 " ]] ||
    fail "the documents folder holds $(ls -A "$convert_home/Documents" | tr '\n' ' ')"
echo "exit-status: every command said why and ended with the right status"
