#!/usr/bin/env bash
# Where the windows sit, as the X server (Xvfb) has them: each window's
# frame centred on the screen, without a window manager and under one
# (openbox), and no maximizing offered.
#   look_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
here=$(dirname "$0")
source "$here/lib.sh"

# Whether window $1's frame is centred on the screen, to the pixel.
centred() {
  local x y w h sw sh
  read -r x y w h <<<"$(geometry_of "$(frame_of "$1")")"
  read -r sw sh <<<"$(xwininfo -root | awk '/^  Width/ {w = $NF} /^  Height/ {h = $NF} END {print w, h}')"
  (( (2 * x + w - sw) ** 2 <= 1 && (2 * y + h - sh) ** 2 <= 1 ))
}
where() { echo "frame $(geometry_of "$(frame_of "$1")") on $(xwininfo -root | grep -E '^  (Width|Height)' | tr -s ' \n' ' ')"; }
start_xvfb

check_placement() {
  echo "-- $1: the usage box is centred"
  "$tarvok" >"$work/out" 2>&1 &
  app=$!
  pids+=($app)
  within 15 has_visible_named tarvok || fail "no usage box"
  box=$(visible_named tarvok)
  within 10 centred "$box" || fail "the usage box is off centre: $(where "$box")"
  kill "$app"

  echo "-- $1: the error box is centred"
  "$tarvok" /f:e2e-nothing-runs-this /t:ten >"$work/out" 2>&1 &
  app=$!
  pids+=($app)
  within 15 has_visible_named Tarvok || fail "no error box"
  box=$(visible_named Tarvok)
  [[ $(width_of "$box") != 438 ]] || fail "the window came before the error box"
  within 10 centred "$box" || fail "the error box is off centre: $(where "$box")"
  kill "$app"

  echo "-- $1: the main window is centred once restored"
  "$tarvok" /f:e2e-nothing-runs-this >"$work/out" 2>&1 &
  app=$!
  pids+=($app)
  within 15 has_tarvok_window || fail "no main window"
  main=$(tarvok_window)
  if wm_running; then
    xdotool windowactivate "$main" 2>/dev/null || true
    within 10 shown "$main" || fail "not restored: $(window_states "$main")"
  else
    # With no window manager to iconify it, it stays shown.
    within 10 viewable "$main" || fail "not shown"
  fi
  within 10 centred "$main" || fail "the main window is off centre: $(where "$main")"
}

check_placement "without a window manager"
kill "$app"

start_openbox
check_placement "under openbox"

echo "-- under openbox: Minimize is offered, Maximize is not"
actions=$(xprop -id "$main" _NET_WM_ALLOWED_ACTIONS)
[[ "$actions" == *_NET_WM_ACTION_MINIMIZE* && "$actions" != *_NET_WM_ACTION_MAXIMIZE* ]] ||
  fail "the window manager allows: $actions"
kill "$app"

