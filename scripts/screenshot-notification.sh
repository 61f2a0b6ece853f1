#!/usr/bin/env bash
# Takes the README's picture of a warning as a real notification server
# draws it: notification-daemon on Xvfb and a session bus of its own, with
# tarvok warning of a target's end. Neither that server nor netpbm (for
# xwd to PNG) is a test dependency; install them for this picture only:
#   apt-get install --no-install-recommends notification-daemon netpbm
#   scripts/screenshot-notification.sh docs/notification.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/notification.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

if [[ -z "${TARVOK_SHOT_BUS:-}" ]]; then  # once, on a bus of its own
  exec env TARVOK_SHOT_BUS=1 dbus-run-session --config-file=tests/support/test_bus.conf -- "$0" "$@"
fi
cmake --build build/test --target tarvok >/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
until [[ -s "$work/display" ]]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
# The server finds the icon "tarvok" where an installed one would be.
mkdir -p "$work/share/icons/hicolor/48x48/apps"
cp resources/tarvok.png "$work/share/icons/hicolor/48x48/apps/"
export XDG_DATA_DIRS="$work/share:/usr/share"
/usr/lib/notification-daemon/notification-daemon 2>/dev/null &
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications >/dev/null 2>&1; do
  sleep 0.1
done
cp /bin/sleep "$work/game"
"$work/game" 1000 &
build/test/tarvok /f:game /t:1 /i:5 &
until id=$(xdotool search --onlyvisible --class notification-daemon | head -n 1) && [[ -n "$id" ]]; do
  sleep 0.1
done
sleep 1  # the bubble fades in
xwd -silent -id "$id" | xwdtopnm 2>/dev/null | pnmtopng >"$out"
