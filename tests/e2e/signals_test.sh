#!/usr/bin/env bash
# A target that ignores SIGTERM is still killed when tarvok itself is told to
# go, or loses its display, while the target's grace period runs.
#   signals_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"

# A copy of bash under a name of its own, which notes the SIGTERM in a file
# and runs on.
cp /bin/bash "$work/stubborn-target-$run-helper"
start_stubborn_target() {
  rm -f "$work/termed"
  "$work/stubborn-target-$run-helper" -c "trap 'touch $work/termed' TERM; while :; do sleep 0.1; done" &
  target=$!
  pids+=($target)
}

# Starts tarvok on the target and waits until it has sent its SIGTERM: the
# grace period (5 seconds) has begun.
start_tarvok_and_wait_for_sigterm() {
  "$tarvok" /f:stubborn-target-$run /t:0 /i:1 >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 test -e "$work/termed" || fail "tarvok sent no SIGTERM"
  ended "$target" && fail "the target ended on SIGTERM"
  return 0
}

# The target must end by SIGKILL (exit status 128 + 9) and tarvok with $1.
expect_killed_and_exit_code() {
  within 15 ended "$target" || fail "the target outlived tarvok's grace period"
  set +e
  wait "$target" 2>/dev/null
  local target_rc=$?
  wait "$app"
  local app_rc=$?
  set -e
  [[ $target_rc -eq 137 ]] || fail "the target ended with $target_rc, not by SIGKILL"
  [[ $app_rc -eq $1 ]] || fail "tarvok ended with $app_rc, not $1: $(cat "$work/err")"
}

start_xvfb

for signal in TERM INT HUP; do
  echo "-- SIG$signal during the grace period: the SIGKILL still comes, and exit code 0"
  start_stubborn_target
  start_tarvok_and_wait_for_sigterm
  within 10 main_window_shown || fail "no main window"
  kill -s "$signal" "$app"
  expect_killed_and_exit_code 0
done

echo "-- the X server goes during the grace period: the SIGKILL still comes"
start_stubborn_target
start_tarvok_and_wait_for_sigterm
kill -9 "$xvfb"
expect_killed_and_exit_code 1
grep -q 'X11 connection broke' "$work/err" || fail "tarvok did not lose its display: $(cat "$work/err")"

echo "PASS"
