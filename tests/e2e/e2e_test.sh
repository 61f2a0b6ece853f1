#!/usr/bin/env bash
# Runs the built program as a user would, on a real X server (Xvfb).
#   e2e_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"

echo "-- no display: one line on stderr and exit code 1"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tarvok" /f:tarvok-e2e-$run >"$work/out" 2>"$work/err"
rc=$?
set -e
[[ $rc -eq 1 ]] || fail "exit code $rc without a display"
[[ "$(cat "$work/err")" == "tarvok: cannot open a display: DISPLAY and WAYLAND_DISPLAY are not set" ]] ||
  fail "stderr without a display: $(cat "$work/err")"
set +e
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4999 "$tarvok" /f:tarvok-e2e-$run 2>"$work/err"
rc=$?
set -e
[[ $rc -eq 1 && "$(cat "$work/err")" == \
  "tarvok: cannot open a display: DISPLAY=:4999 could not be reached, and WAYLAND_DISPLAY is not set" ]] ||
  fail "an unreachable display gave $rc: $(cat "$work/err")"
set +e
env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=e2e-nowhere XDG_RUNTIME_DIR="$work" "$tarvok" /f:tarvok-e2e-$run \
  2>"$work/err"
rc=$?
set -e
[[ $rc -eq 1 && "$(cat "$work/err")" == \
  "tarvok: cannot open a display: WAYLAND_DISPLAY=e2e-nowhere could not be reached, and DISPLAY is not set" ]] ||
  fail "an unreachable Wayland display gave $rc: $(cat "$work/err")"

start_xvfb

echo "-- no arguments: the usage box, closed with Enter, then exit code 0"
"$tarvok" >"$work/out" 2>&1 &
app=$!
pids+=($app)
within 15 has_window '^tarvok$' || fail "no usage box"
box=$(window_of '^tarvok$')
xdotool windowfocus --sync "$box"
xdotool key Return
within 10 ended "$app" || fail "the usage box did not end the program"
wait "$app" || fail "exit code $? after the usage box"

echo "-- a bad number: the error box, then the window, watching nothing"
"$tarvok" /f:tarvok-e2e-$run /t:ten >"$work/out" 2>&1 &
app=$!
pids+=($app)
within 15 has_window '^Tarvok$' || fail "no error box"
box=$(window_of '^Tarvok$')
[[ $(width_of "$box") != 438 ]] || fail "the window came before the error box"
xdotool windowfocus --sync "$box"
xdotool key Return
within 10 main_window_shown || fail "no main window after the error box"
ended "$app" && fail "tarvok ended after the error box"
kill "$app"

echo "-- a real target with /t:0 /i:1 is ended; tarvok runs on"
cp /bin/sleep "$work/e2e-target-helper-$run"
"$work/e2e-target-helper-$run" 1000 &
target=$!
pids+=($target)
"$tarvok" /f:target-HELPER-$run /t:0 /i:1 /d >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
within 10 main_window_shown || fail "no main window"
ended "$app" && fail "tarvok ended with its target"

echo "-- the window asks to be iconified, at a fixed size, with no maximize box"
main=$(window_of '^Tarvok$')
# It is mapped normally and asks to be iconified once mapped.
asks_iconic() { xprop -id "$main" WM_HINTS | grep -q 'Initial state is Iconic State'; }
within 10 asks_iconic || fail "did not ask to be iconified: $(xprop -id "$main" WM_HINTS)"
xprop -id "$main" WM_NORMAL_HINTS _MOTIF_WM_HINTS >"$work/props"
grep -q 'minimum size: 438 by 102' "$work/props" && grep -q 'maximum size: 438 by 102' "$work/props" ||
  fail "not a fixed size: $(cat "$work/props")"
functions=$(sed -n 's/^_MOTIF_WM_HINTS.* = 0x[0-9a-f]*, \(0x[0-9a-f]*\),.*/\1/p' "$work/props")
(( (functions & 0x10) == 0 )) || fail "the window offers maximizing ($functions)"

echo "-- the Exit button ends tarvok with exit code 0"
xdotool mousemove --window "$main" 388 46 click 1
within 10 ended "$app" || fail "Exit did not end the program"
wait "$app" || fail "exit code $? after Exit"
[[ ! -s "$work/out" ]] || fail "wrote to stdout: $(cat "$work/out")"

