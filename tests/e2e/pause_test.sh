#!/usr/bin/env bash
# /p as a user meets it: tarvok on a real X server (Xvfb), a stand-in
# logind on a system bus of the test's own and a stand-in GNOME screen saver
# on the session bus. A limit of 2 minutes, locked for 40 s through logind
# and later for 30 s through the screen saver: the target lives about 190 s,
# not 120. Run under dbus-run-session:
#   pause_test.sh PATH-TO-TARVOK PATH-TO-LOCK-STAND-IN PATH-TO-TEST-BUS-CONFIG
set -euo pipefail
tarvok=$1
stand_in=$2
bus_config=$3
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"

dbus-daemon --config-file="$bus_config" --nofork --print-address=1 >"$work/system-bus" 2>/dev/null &
pids+=($!)
within 10 test -s "$work/system-bus" || fail "no system bus"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/system-bus")
export XDG_SESSION_ID=31

# Starts a stand-in for source $1 on the bus at $2; its PID in $stand_in_pid.
start_stand_in() {
  "$stand_in" "$2" "$1" >"$work/$1.out" 2>"$work/$1.err" &
  stand_in_pid=$!
  pids+=($stand_in_pid)
  within 10 grep -q '^ready$' "$work/$1.out" || fail "no $1: $(cat "$work/$1.err")"
}
start_stand_in logind "$DBUS_SYSTEM_BUS_ADDRESS"
logind=$stand_in_pid
start_stand_in org.gnome.ScreenSaver "$DBUS_SESSION_BUS_ADDRESS"
screen_saver=$stand_in_pid

target_name=pause-helper-$run
cp /bin/sleep "$work/$target_name"
"$work/$target_name" 1000 &
target=$!
pids+=($target)

start_xvfb
started=$SECONDS
"$tarvok" "/f:$target_name" /t:2 /p /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 main_window_shown || fail "no main window"

# Waits until $1 seconds after tarvok was started.
at() { while ((SECONDS < started + $1)); do sleep 0.2; done; }

echo "-- locked through logind from 20 s to 60 s"
at 20
kill -USR1 "$logind"
at 60
kill -USR2 "$logind"
echo "-- locked through the screen saver from 80 s to 110 s"
at 80
kill -USR1 "$screen_saver"
at 110
kill -USR2 "$screen_saver"
ended "$target" && fail "ended before 120 s of unlocked time, at $((SECONDS - started)) s"

echo "-- ended once 2 minutes of unlocked time have passed"
within $((started + 240 - SECONDS)) ended "$target" || fail "the target was not ended"
lived=$((SECONDS - started))
echo "   ended $lived s after tarvok started"
# 120 s of unlocked time and 70 s locked; a lock that did not count would end
# it at 120 s.
((lived >= 185)) || fail "ended after $lived s"
# Both sources answered: nothing is said of them.
! grep -q '/p' "$work/err" || fail "stderr: $(cat "$work/err")"
click_exit
within 10 ended "$app" || fail "Exit did not end tarvok"
wait "$app" || fail "exit code $? after Exit"
