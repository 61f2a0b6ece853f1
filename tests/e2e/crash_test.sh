#!/usr/bin/env bash
# A crash loses at most a minute of the time counted: tarvok /t:10 /r:60
# /i:1 (offscreen, no session bus) times a real target and is killed with
# SIGKILL at a random moment, one run before the first minute is over and
# one after it, side by side; then the target is closed and tarvok started
# again, which keeps the time of the record it finds. Takes about 90 s.
#   crash_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_STATE_HOME=$work/state LC_ALL=C

# One run, in a subshell of its own: target NAME, SIGKILL once it has been
# timed for SECONDS. Prints "ok ..." or what went wrong.
crash_run() {
  local name=$1 seconds=$2 ran used begun lived
  # Each run is a subshell of its own: whatever it started ends with it.
  trap 'kill_child "${target:-0}" "$BASHPID"; kill_child "${app:-0}" "$BASHPID"' EXIT
  use_state_target "$name"
  start_target
  begun=$SECONDS
  "$tarvok" "/f:$target_name" /t:10 /r:60 /i:1 >>"$work/$name.out" 2>>"$work/$name.err" &
  app=$!
  within 15 timing || { echo "no timing: $(cat "$state" 2>&1)"; return; }
  started=$SECONDS
  while ((SECONDS - started < seconds)); do sleep 0.2; done
  kill -9 "$app"
  wait "$app" 2>/dev/null || true
  ran=$((SECONDS - started))
  lived=$((SECONDS - begun))
  kill "$target"
  wait "$target" 2>/dev/null || true
  "$tarvok" "/f:$target_name" /t:10 /r:60 /i:1 >>"$work/$name.out" 2>>"$work/$name.err" &
  app=$!
  within 15 not_timing || { echo "the restart kept no absence: $(cat "$state")"; return; }
  kill "$app"
  wait "$app" 2>/dev/null || true
  used=$(field used)
  # No more than the program ran; at most the minute since its last
  # checkpoint lost, counted from when the file said it timed.
  if ((used > lived + 1 || used < ran - 61)); then
    echo "killed after $ran s, used $used"
  elif grep -v "no desktop notifications" "$work/$name.err"; then
    echo "stderr: $(cat "$work/$name.err")"
  else
    echo "ok: killed after $ran s, used $used"
  fi
}

early=$((RANDOM % 50 + 5))
late=$((RANDOM % 25 + 62))
echo "-- SIGKILL after $early s and after $late s of timing, side by side"
for seconds in "$early" "$late"; do
  crash_run "crash-$seconds" "$seconds" >"$work/crash-$seconds.result" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}" 2>/dev/null || true
for seconds in "$early" "$late"; do
  result=$(cat "$work/crash-$seconds.result")
  echo "   $result"
  [[ "$result" == ok:* ]] || fail "$result"
done
