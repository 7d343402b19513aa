#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh DIR [extra cmake arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
configure=() target=()
while (($#)); do
    if [[ "$1" == "--target" ]]; then target=(--target "$2"); shift 2
    else configure+=("$1"); shift; fi
done
cmake -S "$root" -B "$dir" -G "Unix Makefiles" "${configure[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${target[@]}"
