#!/usr/bin/env bash
# Renders the main window to docs/screenshot.png and the trend window to docs/trend.png (or the
# paths given), on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM48_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target tm48screenshot tm48trendshot
mkdir -p docs
# With only a Latin face visible, as on a machine without any Chinese face: the picture shows
# the texts in the face the tool carries, the same on every machine.
FONTCONFIG_FILE=$PWD/tests/font/fonts.conf QT_QPA_PLATFORM=offscreen \
    build/release/tools/screenshot/tm48screenshot "${1:-docs/screenshot.png}"
echo "wrote ${1:-docs/screenshot.png}"
QT_QPA_PLATFORM=offscreen build/release/tools/screenshot/tm48trendshot "${2:-docs/trend.png}"
echo "wrote ${2:-docs/trend.png}"
