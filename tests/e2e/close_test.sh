#!/usr/bin/env bash
# Ends targets through their windows first, as a click on their close
# button would, on a real X server with and without a window manager.
#   close_test.sh PATH-TO-TARVOK PATH-TO-X11-TEST-CLIENT
set -euo pipefail
tarvok=$1
client=$2
source "$(dirname "$0")/lib.sh"

# Starts a copy of xclock, lets tarvok end it and checks that it closed by
# itself: exit status 0, and no signal.
ends_xclock_through_its_window() {
  cp /usr/bin/xclock "$work/e2e-xclock-$run"
  "$work/e2e-xclock-$run" 2>/dev/null &
  local clock=$!
  pids+=($clock)
  within 15 managed_window_of "$clock" || fail "xclock showed no window"
  "$tarvok" /f:e2e-xclock-$run /t:0 /i:1 >/dev/null 2>&1 &
  local app=$!
  pids+=($app)
  within 15 ended "$clock" || fail "xclock was not ended"
  reap "$clock"
  [[ $status -eq 0 ]] || fail "xclock ended with status $status"
  kill "$app"
}

start_xvfb

echo "-- without a window manager, xclock closes when asked"
ends_xclock_through_its_window

echo "-- a target that ignores the request: SIGTERM after the wait, then SIGKILL; ticks go on"
cp "$client" "$work/e2e-live-$run-one"
(trap '' TERM; exec "$work/e2e-live-$run-one" --ignore-close >"$work/one.log") &
one=$!
pids+=($one)
within 10 grep -q '^ready' "$work/one.log" || fail "the test client showed no window"
"$tarvok" /f:e2e-live-$run /t:0 /i:1 >/dev/null 2>&1 &
app=$!
pids+=($app)
within 15 grep -q 'WM_DELETE_WINDOW' "$work/one.log" || fail "the target was not asked to close"
# The lookup no longer finds the first target; a second one, with no window,
# must be ended by the ticks that come while the first still waits.
mv "$work/e2e-live-$run-one" "$work/renamed-one"
cp /bin/sleep "$work/e2e-live-$run-two"
"$work/e2e-live-$run-two" 1000 &
two=$!
pids+=($two)
# The order in which the two end tells, however loaded the machine: the
# second at a tick while the first waits, the first only at its SIGKILL. The
# watchdog bounds the wait should neither ever end.
sleep 60 &
watchdog=$!
pids+=($watchdog)
first=
status=0
wait -n -p first "$one" "$two" "$watchdog" || status=$?
[[ $first != "$watchdog" ]] || fail "neither target ended"
[[ $first == "$two" ]] || fail "the first target ended before any tick ended the second"
kill "$watchdog"
[[ $status -eq 143 ]] || fail "the second target ended with $status, not by SIGTERM"
within 15 ended "$one" || fail "the first target was never killed"
reap "$one"
[[ $status -eq 137 ]] || fail "the first target ended with $status, not by SIGKILL"
kill "$app"

echo "-- with a window manager, xclock closes when asked"
start_openbox
ends_xclock_through_its_window
