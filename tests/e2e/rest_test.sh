#!/usr/bin/env bash
# The rest, as a user meets it: tarvok /t:1 /r:1 /i:2 on a real X server
# (Xvfb) and a session bus with the test notification server, watching real
# processes, its state in a folder of the test's own. Takes about three
# minutes: the limit and the rest are a minute each. Run under
# dbus-run-session:
#   rest_test.sh PATH-TO-TARVOK PATH-TO-NOTIFICATION-SERVER
set -euo pipefail
tarvok=$1
server_program=$2
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"

export XDG_STATE_HOME=$work/state LC_ALL=C
use_state_target rest-helper
start_tarvok() {
  "$tarvok" "/f:$target_name" /t:1 /r:1 /i:2 >>"$work/out" 2>>"$work/err" &
  app=$!
  pids+=($app)
}
# Whether process $1 has a window of the program's, mapped or not.
has_window_of() { [[ -n "$(xdotool search --pid "$1" --classname '^tarvok$' 2>/dev/null)" ]]; }
# Waits for the target's end; sets `ran` to the seconds it ran.
ended_within() {
  within "$1" ended "$target" || fail "the target was not ended within $1 s"
  wait "$target" 2>/dev/null || true
  ran=$((SECONDS - started))
}

start_xvfb
start_server

echo "-- without /r and with /u:off nothing is kept"
start_target
"$tarvok" "/f:$target_name" /t:0 /i:1 /u:off >>"$work/out" 2>>"$work/err" &
app=$!
pids+=($app)
ended_within 15
kill "$app"
wait "$app" 2>/dev/null || true
[[ ! -e "$XDG_STATE_HOME" ]] || fail "a state folder without /r and with /u:off: $(ls -R "$XDG_STATE_HOME")"

start_tarvok
echo "-- a target runs 30 s and quits"
start_target
within 15 timing || fail "no timing in the state file: $(cat "$state" 2>&1)"
sleep 30
kill "$target"
wait "$target" 2>/dev/null || true
lived=$((SECONDS - started))
within 10 not_timing || fail "the absence was not kept: $(cat "$state")"
# At most its last look, every 2 s, short of the 30 s; no more than the
# target lived, as this script saw it.
[[ $(field used) -ge 28 && $(field used) -le $((lived + 1)) ]] || fail "used $(field used) s, lived $lived s"

echo "-- started again, with tarvok restarted halfway, it is ended after the 30 s left"
start_target
within 10 timing || fail "no timing: $(cat "$state")"
sleep 10
kill -9 "$app"
wait "$app" 2>/dev/null || true
start_tarvok
# The end comes at its first look at or after the 30 s, which a slow start
# of the program delays: the bound counts from the later of the two.
within 15 has_window_of "$app" || fail "tarvok did not start again: $(cat "$work/err")"
up=$((SECONDS - started))
ended_within 45
echo "   ran $ran s, tarvok up again after $up s"
((ran >= 25 && ran <= (up > 30 ? up : 30) + 8)) || fail "ended after $ran s, not about 30"
within 5 resting || fail "no rest in the state file: $(cat "$state")"

echo "-- a relaunch during the rest is ended at its first sighting, and told why"
start_target
ended_within 10
rest_until=$(field rest-until | cut -d " " -f 1)
again="summary=$target_name can be started again at $(date -d "@$rest_until" +%H:%M)|"
within 10 calls_hold "$again" || fail "no notice of the rest: $(cat "$work/calls")"

echo "-- after the rest, a fresh minute"
while (($(date +%s) <= rest_until)); do sleep 0.5; done
start_target
ended_within 75
echo "   ran $ran s"
((ran >= 56)) || fail "ended after $ran s, not a fresh minute"
[[ $(grep -cF -- "$again" "$work/calls") -eq 1 ]] || fail "notices: $(cat "$work/calls")"
kill "$app"
wait "$app" 2>/dev/null || true
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"
[[ ! -e "$state.bad" ]] || fail "the state file was set aside"
