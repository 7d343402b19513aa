#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sondrift; it prints the address to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/sondrift-ccache}"
# Paths relative to the checkout, so another clone of the same sources hits the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/sondrift "$@"
