#!/usr/bin/env bash
# A target that outlives SIGTERM gets exactly one while tarvok ends it,
# however many looks (/i:1) or clicks on Tarvok Now come during its grace,
# with and without an X display; then SIGKILL.
#   one_sigterm_test.sh PATH-TO-TARVOK PATH-TO-SIGTERM-COUNTER
set -euo pipefail
tarvok=$1
counter=$2
source "$(dirname "$0")/lib.sh"

# Starts a counting target named counted-$run-$1 and waits until it counts.
start_counter() {
  name=counted-$run-$1
  cp "$counter" "$work/$name"
  "$work/$name" >"$work/$name.log" &
  target=$!
  pids+=($target)
  within 10 grep -q '^ready' "$work/$name.log" || fail "the counting target did not start"
}

# The target ends by SIGKILL (exit status 128 + 9) after exactly one SIGTERM.
expect_one_sigterm_then_killed() {
  within 20 ended "$target" || fail "the target outlived its grace"
  set +e
  wait "$target" 2>/dev/null
  local rc=$?
  set -e
  [[ $rc -eq 137 ]] || fail "the target ended with $rc, not by SIGKILL"
  local sigterms
  sigterms=$(grep -c '^TERM' "$work/$name.log" || true)
  [[ $sigterms -eq 1 ]] || fail "$sigterms SIGTERMs, not 1"
}

echo "-- no X display (Qt offscreen): looks every second, one SIGTERM"
start_counter offscreen
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$tarvok" /f:"$name" /t:0 /i:1 \
  >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
expect_one_sigterm_then_killed
kill "$app"

start_xvfb

echo "-- an X display: looks every second, one SIGTERM"
start_counter display
"$tarvok" /f:"$name" /t:0 /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
expect_one_sigterm_then_killed
kill "$app"

echo "-- Tarvok Now clicked again and again during the grace: one SIGTERM"
start_counter now
"$tarvok" /f:"$name" /t:60 /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 10 main_window_shown || fail "no main window"
main=$(window_of '^Tarvok$')
for _ in $(seq 40); do
  ended "$target" && break
  # The button's middle; a click on it while it is disabled does nothing.
  xdotool mousemove --window "$main" 262 40 click 1
  sleep 0.25
done
expect_one_sigterm_then_killed
kill "$app"
