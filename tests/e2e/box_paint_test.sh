#!/usr/bin/env bash
# A message box that opens over the restored main window under a window
# manager (openbox on Xvfb) is painted, as the screen that the X server holds
# shows: its client area holds its text and button, not one flat colour.
#   box_paint_test.sh PATH-TO-TARVOK PATH-TO-SCREEN_COLOURS
set -euo pipefail
tarvok=$1
screen_colours=$2
here=$(dirname "$0")
source "$here/lib.sh"

# With an empty /proc of its own the task list cannot be read, and every
# tick opens the message box that says so.
if ! unshare -rm true 2>/dev/null; then
  echo "SKIP: no user namespaces here to hide /proc in"
  exit 77
fi

start_xvfb
start_openbox

unshare -rm sh -c 'mount -t tmpfs none /proc && exec "$0" /f:e2e-nothing-runs-this /i:2' "$tarvok" \
  >"$work/out" 2>&1 &
app=$!
pids+=($app)
echo "-- the first box, before the window is shown"
within 15 has_visible_named tarvok || fail "no message box: $(cat "$work/out")"
box=$(visible_named tarvok)
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
# The next look opens a box of its own two seconds on: this one must go.
within 10 eval '[[ "$(visible_named tarvok)" != "$box" ]]' || fail "the message box stayed open"

echo "-- the next box, over the restored window"
# The main window is made once the first box has closed.
within 10 has_tarvok_window || fail "no main window"
main=$(tarvok_window)
xdotool windowactivate "$main" 2>/dev/null || true
within 10 shown "$main" || fail "not restored: $(window_states "$main")"
within 15 has_visible_named tarvok || fail "no message box over the restored window"
box=$(visible_named tarvok)
read -r bx by bw bh <<<"$(geometry_of "$box")"
read -r mx my mw mh <<<"$(geometry_of "$main")"
((bx >= mx && by >= my && bx + bw <= mx + mw && by + bh <= my + mh)) ||
  fail "the message box ($bx $by $bw $bh) does not lie wholly over the window ($mx $my $mw $mh)"
painted() {
  local x y w h
  read -r x y w h <<<"$(geometry_of "$box")"
  (( $("$screen_colours" "$x" "$y" "$w" "$h") > 2 ))
}
within 10 painted || fail "the message box over the restored window is one flat colour"
kill "$app"
