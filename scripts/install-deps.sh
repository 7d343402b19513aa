#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Sondrift need, and
# only those that are missing. Run as root.
set -euo pipefail

packages=(
    build-essential cmake ccache pkg-config git
    libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
    libmp3lame-dev libaubio-dev librubberband-dev libespeak-ng-dev espeak-ng-data
    libsdl2-dev libcpp-httplib-dev nlohmann-json3-dev libcairo2-dev librsvg2-dev libpng-dev
    libcurl4-openssl-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg lame sox rubberband-cli espeak-ng fonts-dejavu-core shared-mime-info
    clang libclang-rt-14-dev
)
if [[ "${1:-}" == "--browser" ]]; then
    # The browser tests read and seed the application's SQLite stores with the sqlite3 tool.
    packages+=(chromium sqlite3)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ! command -v node >/dev/null 2>&1 && [[ "${1:-}" == "--browser" ]]; then
    missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
