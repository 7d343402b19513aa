#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh DIR [extra cmake arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
cmake -S "$root" -B "$dir" -G "Unix Makefiles" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
