#!/usr/bin/env bash
# Takes the README's picture of the window, restored and with /d, on Xvfb.
#   scripts/screenshot.sh docs/screenshot.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

cmake --build build/test --target tarvok >/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
until [[ -s "$work/display" ]]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
cp /bin/sleep "$work/game"
"$work/game" 1000 &
# Without a window manager nothing iconifies the window, so it shows as
# restored.
build/test/tarvok /f:game /t:45 /i:15 /d &
until id=$(xdotool search --onlyvisible --name '^Tarvok$' | head -n 1) && [[ -n "$id" ]]; do
  sleep 0.1
done
sleep 0.5
import -window "$id" "$out"
