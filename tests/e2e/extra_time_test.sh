#!/usr/bin/env bash
# Extra time chosen on the warning itself, as a user gets it: tarvok on a
# real X server (Xvfb) and a session bus, with the test notification server
# taking actions and choosing them when told to. Run under dbus-run-session:
#   extra_time_test.sh PATH-TO-TARVOK PATH-TO-NOTIFICATION-SERVER
set -euo pipefail
tarvok=$1
server_program=$2
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"

calls_match() { grep -qE -- "$1" "$work/calls"; }
# The server says that the user chose action $2 of notification $1.
choose() {
  dbus-send --session --type=method_call --dest=org.freedesktop.Notifications \
    /org/freedesktop/Notifications org.freedesktop.Notifications.InvokeAction \
    "uint32:$1" "string:$2"
}

target_name=extra-helper-$run
cp /bin/sleep "$work/$target_name"
start_target

start_server --capabilities=body,actions

start_xvfb
"$tarvok" "/f:$target_name" /t:1 /e:1 /i:5 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 main_window_shown || fail "no main window"

echo "-- /t:1 /e:1 /i:5: the warning at the first sighting offers 1 more minute"
within 15 calls_hold 'Notify|' || fail "no warning"
warned=$SECONDS
expected="Notify|app=Tarvok|replaces=0|icon=tarvok|summary=$target_name: 1 minute left|body=Its 1 minute is nearly up. Save your work now.|actions=2:more,1 more minute|hints=desktop-entry=tarvok,urgency=2|expire=0"
calls_hold "$expected" || fail "the warning was: $(cat "$work/calls")"

echo "-- choosing it takes the warning away; the allowance is then spent"
choose 1 more
within 10 calls_hold 'CloseNotification|id=1' || fail "the warning stayed: $(cat "$work/calls")"
choose 1 more
within 15 calls_match "^Notify\|.*\|summary=$target_name: 2 minutes left\|body=Its 2 minutes are nearly up\. Save your work now\.\|actions=0\|" ||
  fail "no warning of the new time left: $(cat "$work/calls")"
choose 2 more

echo "-- the last warning offers nothing, and the target is ended a minute later"
within 75 calls_hold "|summary=$target_name: 1 minute left|body=Its 2 minutes are nearly up. Save your work now.|actions=0|hints=desktop-entry=tarvok,urgency=2|expire=0" ||
  fail "no last warning: $(cat "$work/calls")"
# Ended at 120 s, not at 60 s; one more minute would have made it 180 s.
within $((warned + 160 - SECONDS)) ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
(( SECONDS - warned >= 118 )) || fail "ended $((SECONDS - warned)) s after the warning"
echo "   ended $((SECONDS - warned)) s after the first warning"
within 10 calls_hold "|summary=$target_name was closed: its 2 minutes are up|" ||
  fail "no end report: $(cat "$work/calls")"
click_exit
within 10 ended "$app" || fail "Exit did not end tarvok"
wait "$app" || fail "exit code $? after Exit"
offers=$(grep -c '^Notify|.*|actions=2:' "$work/calls" || true)
[[ $offers -eq 1 ]] || fail "offered $offers times: $(cat "$work/calls")"
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"
