#!/usr/bin/env bash
# The usage history as a user meets it, on a real X server (Xvfb), watching
# a real process, the state in a folder of the test's own: a target ended
# at /t:1 leaves a line for today of about a minute and one end, and
# `tarvok /u /f:TEXT` opens the window that shows it. With TARVOK_E2E_SHOT
# set, the window's picture is written there (xwd's format). Takes a little over a minute:
#   usage_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"

export XDG_STATE_HOME=$work/state LC_ALL=C
target_name=usage-helper-$run
history=$XDG_STATE_HOME/tarvok/history.tsv
cp /bin/sleep "$work/$target_name"
start_xvfb

echo "-- a target ended at its limit of a minute"
"$tarvok" "/f:$target_name" /t:1 /i:1 >>"$work/out" 2>>"$work/err" &
app=$!
pids+=($app)
start_target
within 150 ended "$target" || fail "the target was not ended"
lived=$((SECONDS - started))
today=$(date +%F)
line() { grep -P "^$today\t$target_name\t" "$history" 2>/dev/null; }
within 10 line >/dev/null || fail "no line for today: $(cat "$history" 2>&1)"
kill "$app"
wait "$app" 2>/dev/null || true
[[ $(head -n 1 "$history") == $'date\ttext\tseconds\tends' ]] || fail "no header: $(cat "$history")"
IFS=$'\t' read -r _ _ seconds ends < <(line)
# The end comes at the first look at or after the minute; a busy machine may
# delay it, never bring it forward, and no more is counted than the target
# lived, as this script saw it.
((seconds >= 59 && seconds <= lived + 1)) || fail "ran $seconds s by the history, $lived s in all"
[[ $ends == 1 ]] || fail "$ends ends by the history"
[[ $(grep -c . "$history") == 2 ]] || fail "more lines than one: $(cat "$history")"
! grep -q "usage history" "$work/err" || fail "a complaint: $(cat "$work/err")"

echo "-- tarvok /u /f:$target_name shows it"
"$tarvok" /u "/f:$target_name" >>"$work/out" 2>>"$work/err" &
view=$!
pids+=($view)
within 30 has_window 'usage$' || fail "no usage window: $(cat "$work/err")"
id=$(window_of 'usage$')
if [[ -n "${TARVOK_E2E_SHOT:-}" ]]; then
  sleep 1
  xwd -silent -id "$id" -out "$TARVOK_E2E_SHOT"
fi
kill "$view"
wait "$view" 2>/dev/null || true
[[ ! -e "$history.bad" ]] || fail "the history was set aside"
echo "PASS"
