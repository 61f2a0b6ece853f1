#!/usr/bin/env bash
# Takes the README's picture of the chooser (tarvok /c), on Xvfb, with a few
# running programs, one of them an installed application's.
#   scripts/screenshot-chooser.sh docs/chooser.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/chooser.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

cmake --build build/test --target tarvok >/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
until [[ -s "$work/display" ]]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
# Nothing of the user's own shows or is kept: a home, a menu and a PID
# namespace of the picture's own, with only the programs started below.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_DATA_DIRS=$work/system
mkdir -p "$HOME" "$XDG_DATA_HOME/applications"
# Menus, and so the chooser, leave out an entry whose program is missing.
printf '[Desktop Entry]\nType=Application\nName=SuperTux\nIcon=%s\nExec=%s/supertux2 %%f\n' \
  "$PWD/resources/tarvok.png" "$work" >"$XDG_DATA_HOME/applications/supertux2.desktop"
for name in supertux2 supertux2 Game.exe backup.py; do cp /bin/sleep "$work/$name"; done
unshare --user --map-root-user --pid --fork --mount-proc bash -c '
  for name in supertux2 supertux2 Game.exe backup.py; do "$0/$name" 1000 & done
  exec "$1" /c /t:60 /i:15 /r:120
' "$work" "$PWD/build/test/tarvok" &
until id=$(xdotool search --onlyvisible --name '^Tarvok: choose a program$' | head -n 1) &&
  [[ -n "$id" ]]; do
  sleep 0.1
done
xdotool windowfocus --sync "$id"
xdotool key Tab End
sleep 0.5
import -window "$id" "$out"
