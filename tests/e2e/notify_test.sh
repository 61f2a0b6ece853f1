#!/usr/bin/env bash
# The warnings before the end, as a user gets them: tarvok on a real X
# server (Xvfb) and a session bus, with the test notification server.
# Run under dbus-run-session:
#   notify_test.sh PATH-TO-TARVOK PATH-TO-NOTIFICATION-SERVER
set -euo pipefail
tarvok=$1
server_program=$2
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"

target_name=notify-helper-$run
cp /bin/sleep "$work/$target_name"
stop_server() { kill "$server"; wait "$server" 2>/dev/null || true; }
start_tarvok() {
  "$tarvok" "$@" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 main_window_shown || fail "no main window"
}
exit_tarvok() {
  click_exit
  within 10 ended "$app" || fail "Exit did not end tarvok"
  wait "$app" || fail "exit code $? after Exit"
}
notifies() { grep -c '^Notify|' "$work/calls" || true; }

start_xvfb

for where in "no session bus" "no notification server"; do
  echo "-- $where: the target is ended as before, with at most one line on stderr"
  start_target
  if [[ "$where" == "no session bus" ]]; then
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$tarvok" "/f:$target_name" /t:0 /i:1 >"$work/out" 2>"$work/err" &
    app=$!
    pids+=($app)
  else
    start_tarvok "/f:$target_name" /t:0 /i:1
  fi
  within 15 ended "$target" || fail "the target was not ended"
  wait "$target" 2>/dev/null || true
  within 15 main_window_shown || fail "no main window"
  exit_tarvok
  (($(wc -l <"$work/err") <= 1)) || fail "stderr: $(cat "$work/err")"
done

echo "-- a hung server holds up neither the watch nor Exit"
start_server --hung
start_target
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
calls_hold 'GetCapabilities' || fail "tarvok asked the server nothing"
start=$(date +%s%N)
exit_tarvok
echo "   Exit took $((($(date +%s%N) - start) / 1000000)) ms, the notifier's call unanswered"
(($(wc -l <"$work/err") <= 1)) || fail "stderr: $(cat "$work/err")"
stop_server

echo "-- Exit takes away a warning still shown"
start_server --capabilities=body,sound
start_target
start_tarvok "/f:$target_name" /t:1 /i:5
within 15 calls_hold '|replaces=0|' || fail "no warning: $(cat "$work/calls")"
exit_tarvok
within 10 calls_hold 'CloseNotification|id=1' || fail "the warning stayed: $(cat "$work/calls")"
ended "$target" && fail "the target was ended"
kill "$target"
stop_server

echo "-- /t:1 /i:5: the last warning at the first sighting, then the report of the end"
start_server
start_target
start_tarvok "/f:$target_name" /t:1 /i:5
within 15 calls_hold 'Notify|' || fail "no warning"
warned=$SECONDS
expected="Notify|app=Tarvok|replaces=0|icon=tarvok|summary=$target_name: 1 minute left|body=Its 1 minute is nearly up. Save your work now.|actions=0|hints=desktop-entry=tarvok,urgency=2|expire=0"
calls_hold "$expected" || fail "the warning was: $(cat "$work/calls")"
within 75 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
(( SECONDS - warned >= 58 )) || fail "ended $((SECONDS - warned)) s after the warning"
within 10 calls_hold "|summary=$target_name was closed" || fail "no end report: $(cat "$work/calls")"
expected="Notify|app=Tarvok|replaces=1|icon=tarvok|summary=$target_name was closed: its 1 minute is up|body=|actions=0|hints=desktop-entry=tarvok,urgency=1|expire=-1"
calls_hold "$expected" || fail "the end report was: $(cat "$work/calls")"
exit_tarvok
[[ $(notifies) -eq 2 ]] || fail "notifications: $(cat "$work/calls")"
! calls_hold 'CloseNotification' || fail "the end report was taken away"
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"
