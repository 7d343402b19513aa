#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sondrift; it prints the address to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/sondrift-ccache}"
bash scripts/build.sh build
exec build/sondrift "$@"
