#!/usr/bin/env bash
# The chooser on a real X server (Xvfb), driven by the keyboard as a user
# who started Tarvok from the menu would: pick a running program, set a
# limit, start; the program is ended at its limit. Also: Esc ends with exit
# code 0, and "Start at every login" writes a valid autostart file.
#   chooser_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

# Nothing of the user's own is read or written.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_DATA_DIRS=$work/system
mkdir -p "$HOME" "$XDG_DATA_HOME/applications"

target=chooser-target-$run
cp /bin/sleep "$work/$target"
printf '[Desktop Entry]\nType=Application\nName=Chooser Target\nExec=%s --wait %%U\n' \
  "$work/$target" >"$XDG_DATA_HOME/applications/chooser-target.desktop"

chooser_window() { window_of '^Tarvok: choose a program$'; }
has_chooser() { [[ -n "$(chooser_window)" ]]; }
keys() {
  xdotool windowfocus --sync "$(chooser_window)"
  xdotool "$@"
}

# Filter down to the target, go to its row, then to the limit, and start.
# The list is read in the background; until it is there, no row is picked
# and Start watching stays disabled, so the picking is tried again until it
# takes.
pick_target_with_limit_0() {
  local attempt
  keys type --delay 20 "$target"
  for attempt in 1 2 3 4 5 6; do
    { keys key alt+p Home alt+l ctrl+a && keys type 0 && keys key Return; } 2>/dev/null || true
    within 5 main_window_shown && break
  done
}

start_xvfb

launcher=$(sed -n 's/^Exec=//p' "$(dirname "$0")/../../resources/tarvok.desktop")
[[ "$launcher" == "tarvok /c" ]] || fail "the menu launcher runs: $launcher"

echo "-- the menu's command opens the chooser; Esc ends with exit code 0"
"$tarvok" ${launcher#tarvok} >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 has_chooser || fail "no chooser"
! main_window_shown || fail "the main window came with the chooser"
keys key Escape
within 10 ended "$app" || fail "Esc did not end the program"
wait "$app" || fail "exit code $? after Esc"
[[ ! -s "$work/err" && ! -s "$work/out" ]] || fail "the chooser wrote: $(cat "$work/err" "$work/out")"
[[ ! -e "$XDG_CONFIG_HOME/Tarvok" ]] || fail "a cancelled chooser kept a choice"

echo "-- pick the running target, set a limit of 0, start: it is ended at its limit"
"$work/$target" 1000 &
victim=$!
pids+=($victim)
"$tarvok" /c /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 has_chooser || fail "no chooser"
pick_target_with_limit_0
main_window_shown || fail "no main window after Start watching"
! has_chooser || fail "the chooser stayed open"
within 30 ended "$victim" || fail "the target was not ended at its limit"
ended "$app" && fail "tarvok ended with its target"
grep -q "^target=$target$" "$XDG_CONFIG_HOME/Tarvok/Tarvok.conf" ||
  fail "the choice was not kept: $(cat "$XDG_CONFIG_HOME/Tarvok/Tarvok.conf")"
kill "$app"
within 10 ended "$app" || fail "tarvok did not end on SIGTERM"

echo "-- the last choice comes back; Start at every login writes the autostart file"
"$tarvok" /c >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 has_chooser || fail "no chooser"
# Alt+A to the allowed hours, Tab past the pause box to the login box,
# Space ticks it.
keys key alt+a Tab Tab space Return
file=$XDG_CONFIG_HOME/autostart/tarvok-$target.desktop
within 15 test -s "$file" || fail "no autostart file"
within 15 main_window_shown || fail "no main window after Start watching"
exec_line=$(sed -n 's/^Exec=//p' "$file")
[[ "$exec_line" == "$tarvok /f:$target /t:0 /i:1" ]] || fail "the autostart file runs: $exec_line"
desktop-file-validate "$file" || fail "desktop-file-validate refused the autostart file"
kill "$app"
within 10 ended "$app" || fail "tarvok did not end on SIGTERM"

echo "-- a stopped FUSE folder of applications: the programs are listed; Esc, SIGTERM and the"
echo "   watch's own end each end tarvok at once"
# The applications folder is the mount (fonts and the rest of the data
# folder answer, as they do for a user whose menu entries are on a share).
stuck=$work/stuck-data/applications
mkdir -p "$work/stuck-source" "$stuck"
cp "$XDG_DATA_HOME/applications/chooser-target.desktop" "$work/stuck-source/"
bindfs_pid=
# The mount goes before the scratch folder does: nothing could remove it
# while its server is stopped.
unstick() {
  [[ -n "$bindfs_pid" ]] || return 0
  kill -CONT "$bindfs_pid" 2>/dev/null || true
  fusermount -u "$stuck" 2>/dev/null || umount -l "$stuck" 2>/dev/null || true
  kill "$bindfs_pid" 2>/dev/null || true
  wait "$bindfs_pid" 2>/dev/null || true
  bindfs_pid=
}
trap 'unstick; cleanup' EXIT
if ! command -v bindfs >/dev/null; then
  echo "   skipped: bindfs is not installed"
else
  bindfs -f "$work/stuck-source" "$stuck" 2>"$work/bindfs.err" &
  bindfs_pid=$!
  if ! within 10 mountpoint -q "$stuck"; then
    echo "   skipped: bindfs cannot mount here: $(cat "$work/bindfs.err")"
    unstick
  fi
fi
# Starts the chooser with the stuck folder as the user's data folder, and no
# last choice: only a row picked from the list can fill the target.
start_stuck_chooser() {
  XDG_DATA_HOME=$work/stuck-data XDG_CONFIG_HOME=$work/config-$1 "$tarvok" /c /i:1 >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 has_chooser || fail "no chooser"
}
# Tarvok ends within 5 seconds of $1 (nanoseconds), with exit code 0.
ends_at_once() {
  within 5 ended "$app" || fail "$2 did not end tarvok"
  wait "$app" || fail "exit code $? after $2"
  echo "   $2 ended tarvok in $((($(date +%s%N) - $1) / 1000000)) ms"
}
if [[ -n "$bindfs_pid" ]]; then
  kill -STOP "$bindfs_pid"
  start_stuck_chooser esc
  start=$(date +%s%N)
  keys key Escape
  ends_at_once "$start" Esc

  start_stuck_chooser term
  start=$(date +%s%N)
  kill -TERM "$app"
  ends_at_once "$start" SIGTERM

  "$work/$target" 1000 &
  victim=$!
  pids+=($victim)
  start_stuck_chooser watch
  pick_target_with_limit_0
  main_window_shown || fail "the list was not shown while the applications folder is stuck"
  within 30 ended "$victim" || fail "the target was not ended at its limit"
  start=$(date +%s%N)
  kill -TERM "$app"
  ends_at_once "$start" "SIGTERM to the watch"
  unstick
fi

echo "chooser test passed"
