#!/usr/bin/env bash
# No change of the wall clock skips a rest or counts as play: tarvok
# (offscreen, no session bus) under libfaketime, whose offset the test moves
# forward and back while tarvok runs and across its restarts, as setting the
# clock does (the steady and boot-time clocks keep going). Takes about 90 s:
# a rest of a minute.
#   clock_change_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_STATE_HOME=$work/state LC_ALL=C

faketime_lib=$(compgen -G '/usr/lib/*/faketime/libfaketime.so.1' | head -n 1) ||
  fail "no libfaketime (Debian: faketime; scripts/setup.sh test installs it)"
# A sanitizer build must have its runtime first among the preloaded
# libraries, or it stops at once.
preload=$faketime_lib
sanitizer=$(ldd "$tarvok" | awk '/lib(asan|tsan)\.so/ { print $3; exit }')
[[ -n "$sanitizer" ]] && preload="$sanitizer $faketime_lib"
offset=$work/faketime.rc
jump() { echo "$1" >"$offset"; }
jump +0
start_tarvok() {
  LD_PRELOAD=$preload FAKETIME_TIMESTAMP_FILE=$offset FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$tarvok" "/f:$target_name" "$@" >>"$work/out" 2>>"$work/err" &
  app=$!
  pids+=($app)
}
stop_tarvok() {
  kill "$app"
  wait "$app" 2>/dev/null || true
}
rest_changed() { resting && [[ "$(field rest-until)" != "$rest" ]]; }
# Starts the target and waits for its end within a few seconds.
refused() {
  start_target
  within 5 ended "$target" || fail "$1: the target was not refused: $(cat "$state")"
  wait "$target" 2>/dev/null || true
}

echo "-- a rest of a minute, the clock set 2 hours on, then a restart and an hour back"
use_state_target rest
start_tarvok /t:0 /r:1 /i:1
start_target
within 10 ended "$target" || fail "the target was not ended at its limit"
wait "$target" 2>/dev/null || true
rest_started=$SECONDS
within 5 resting || fail "no rest in the state file: $(cat "$state" 2>&1)"
rest=$(field rest-until)
jump +2h
refused "2 hours on"
stop_tarvok
jump -1h
start_tarvok /t:0 /r:1 /i:1
refused "restarted an hour back"
jump +31m
refused "31 minutes on"
[[ "$(field rest-until)" == "$rest" ]] || fail "the rest changed: $(cat "$state")"
echo "-- once the minute is over, the target is timed afresh"
while ((SECONDS - rest_started < 62)); do sleep 0.5; done
start_target
within 10 ended "$target" || fail "the target was not ended at its new limit"
wait "$target" 2>/dev/null || true
within 5 rest_changed || fail "no new rest: $(cat "$state")"
stop_tarvok

echo "-- play, the clock set 2 hours on, a restart and an hour back: no jump counted"
use_state_target play
jump +0
start_tarvok /t:10 /r:60 /i:1
start_target
within 10 timing || fail "no timing: $(cat "$state" 2>&1)"
seen=$SECONDS
sleep 4
jump +2h
sleep 3
stopped=$SECONDS
stop_tarvok
jump -1h
start_tarvok /t:10 /r:60 /i:1
sleep 3
kill "$target"
wait "$target" 2>/dev/null || true
ran=$((SECONDS - started))
within 10 not_timing || fail "the absence was not kept: $(cat "$state")"
stop_tarvok
used=$(field used)
echo "   ran $ran s, used $used"
# No more than the target lived, and at least the time from its timing to
# the stop, which counts as played; whole seconds on both sides.
((used <= ran + 1 && used >= stopped - seen - 2)) || fail "ran $ran s, used $used: $(cat "$state")"
# Without a session bus, that is all it may say.
! grep -v "no desktop notifications" "$work/err" || fail "stderr: $(cat "$work/err")"
