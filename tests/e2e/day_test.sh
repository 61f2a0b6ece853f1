#!/usr/bin/env bash
# The day's allowance and the allowed hours, as a user meets them, on a real
# X server (Xvfb) and a session bus with the test notification server,
# watching real processes, the state in a folder of the test's own. Two
# watches run side by side:
#   tarvok /t:1 /n:HH:MM /i:2, the day's start about two minutes ahead: the
#     target is ended after its minute, a relaunch at once and told when it
#     may start again, and after the day's start it runs again;
#   tarvok /a:HH:MM-HH:MM /i:2, the range ending about a minute ahead: the
#     target is ended at the range's end, a relaunch at once and told when
#     the hours begin again.
# Takes about two and a half minutes. Run under dbus-run-session:
#   day_test.sh PATH-TO-TARVOK PATH-TO-NOTIFICATION-SERVER
set -euo pipefail
tarvok=$1
server_program=$2
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"

export XDG_STATE_HOME=$work/state LC_ALL=C
daily=day-helper-$run
hours=hours-helper-$run
state=$XDG_STATE_HOME/tarvok/$daily.rest
cp /bin/sleep "$work/$daily"
cp /bin/sleep "$work/$hours"

# Starts target $1 (in place of lib.sh's, for two targets); its PID goes to
# $1's file, and the second of its end to $1.ended once it has ended, as a
# watcher beside it sees it.
start_target() {
  "$work/$1" 1000 &
  local pid=$!
  pids+=($pid)
  echo "$pid" >"$work/$1.pid"
  rm -f "$work/$1.ended"
  (while ! ended "$pid"; do sleep 0.1; done; date +%s >"$work/$1.ended") &
  pids+=($!)
  date +%s >"$work/$1.started"
}
has_ended() { test -s "$work/$1.ended"; }
ran() { echo $(($(cat "$work/$1.ended") - $(cat "$work/$1.started"))); }
field() { sed -n "s/^$1 //p" "$state" 2>/dev/null; }
renewed_since() { [[ "$(field renewed)" != "$1" ]]; }
hhmm() { date -d "@$1" +%H:%M; }
# The first whole minute at least $1 seconds ahead.
minute_ahead() { echo $((($(date +%s) + $1 + 59) / 60 * 60)); }

start_xvfb
start_server

# The range began two hours ago, so that it may cross midnight.
range_ends=$(minute_ahead 30)
range="$(hhmm $((range_ends - 7200)))-$(hhmm "$range_ends")"
day_starts=$(minute_ahead 100)
echo "-- allowed $range; the day starts at $(hhmm "$day_starts")"
"$tarvok" "/f:$daily" /t:1 "/n:$(hhmm "$day_starts")" /i:2 >>"$work/out" 2>>"$work/err" &
pids+=($!)
"$tarvok" "/f:$hours" /t:15 "/a:$range" /i:2 >>"$work/out" 2>>"$work/err" &
pids+=($!)
start_target "$daily"
start_target "$hours"

echo "-- the day's minute is used up"
within 80 has_ended "$daily" || fail "the target was not ended within 80 s"
echo "   ran $(ran "$daily") s"
(($(ran "$daily") >= 56)) || fail "ended after $(ran "$daily") s, not a minute"
renewed=$(field renewed)
[[ -n "$renewed" && "$renewed" != - ]] || fail "no renewal date: $(cat "$state")"
start_target "$daily"
within 10 has_ended "$daily" || fail "a relaunch was not ended at once"
again="summary=$daily can be started again at $(hhmm "$day_starts")|"
within 10 calls_hold "$again" || fail "no notice of the day's start: $(cat "$work/calls")"

echo "-- the range's end ends its target"
within $((range_ends - $(date +%s) + 15)) has_ended "$hours" ||
  fail "the target was not ended at the range's end"
ended_at=$(cat "$work/$hours.ended")
echo "   ended $((ended_at - range_ends)) s after the range's end"
((ended_at >= range_ends)) || fail "ended $((range_ends - ended_at)) s before the range's end"
start_target "$hours"
within 10 has_ended "$hours" || fail "a relaunch outside the hours was not ended at once"
begins="summary=$hours can be started at $(hhmm $((range_ends - 7200)))|"
within 10 calls_hold "$begins" || fail "no notice of the hours: $(cat "$work/calls")"

echo "-- after the day's start a fresh minute"
while (($(date +%s) < day_starts)); do sleep 0.2; done
start_target "$daily"
within 10 renewed_since "$renewed" || fail "not renewed: $(cat "$state")"
[[ "$(field used)" == 0 ]] || fail "the new day began with time used: $(cat "$state")"
sleep 5
has_ended "$daily" && fail "ended in the new day's first seconds"
[[ $(grep -cF -- "$again" "$work/calls") -eq 1 ]] || fail "notices: $(cat "$work/calls")"
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"
echo "PASS"
