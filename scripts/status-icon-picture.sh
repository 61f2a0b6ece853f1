#!/usr/bin/env bash
# Draws docs/status-icon.png: the status icon at 16, 22, 24 and 32 pixels
# for 12 and 5 minutes, the last minute, 999 minutes and 25 hours left, and
# a rest, in a light palette (top two rows) and a dark one, each on a light
# and on a dark panel. Builds what it needs in build/test.
#   scripts/status-icon-picture.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test --target status_icon_sheet >/dev/null
QT_QPA_PLATFORM=offscreen build/test/tests/status_icon_sheet docs/status-icon.png
echo "wrote docs/status-icon.png"
