#!/usr/bin/env bash
# The minimized start and the Minimize button under a real window manager
# (openbox on Xvfb), as its properties tell.
#   minimize_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"

start_xvfb
start_openbox

for params in "/f:e2e-nothing-runs-this" "/f:e2e-nothing-runs-this /t:1 /i:1 /d"; do
  echo "-- $params: starts iconic; restored and minimized again, it is iconic each time"
  # shellcheck disable=SC2086 # the parameters are split as a shell would
  "$tarvok" $params >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 has_tarvok_window || fail "no window: $(cat "$work/err")"
  main=$(tarvok_window)
  within 10 iconic "$main" || fail "not started iconic: $(window_states "$main")"
  for round in 1 2 3; do
    xdotool windowactivate "$main" 2>/dev/null || true
    within 10 shown "$main" || fail "round $round: not restored: $(window_states "$main")"
    xdotool mousemove --window "$main" 388 18 click 1
    within 10 iconic "$main" || fail "round $round: Minimize left $(window_states "$main")"
  done
  ended "$app" && fail "tarvok ended"
  kill "$app"
done
