#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh DIR [extra cmake arguments] [--target T]...
# (every target when none is named)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
configure=() targets=()
while (($#)); do
    if [[ "$1" == "--target" ]]; then targets+=("$2"); shift 2
    else configure+=("$1"); shift; fi
done
cmake -S "$root" -B "$dir" -G "Unix Makefiles" "${configure[@]}" >/dev/null
if ((${#targets[@]})); then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
    cmake --build "$dir" -j "$jobs"
fi
