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
# Filter down to the target, go to its row, then to the limit. The list
# is read in the background; until it is there, no row is picked and Start
# watching stays disabled, so the picking is tried again until it takes.
keys type --delay 20 "$target"
for attempt in 1 2 3 4 5 6; do
  { keys key alt+p Home alt+l ctrl+a && keys type 0 && keys key Return; } 2>/dev/null || true
  within 5 main_window_shown && break
done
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
# Alt+A to the field before the box, Tab to the box, Space ticks it.
keys key alt+a Tab space Return
file=$XDG_CONFIG_HOME/autostart/tarvok-$target.desktop
within 15 test -s "$file" || fail "no autostart file"
within 15 main_window_shown || fail "no main window after Start watching"
exec_line=$(sed -n 's/^Exec=//p' "$file")
[[ "$exec_line" == "$tarvok /f:$target /t:0 /i:1" ]] || fail "the autostart file runs: $exec_line"
desktop-file-validate "$file" || fail "desktop-file-validate refused the autostart file"
kill "$app"
within 10 ended "$app" || fail "tarvok did not end on SIGTERM"

echo "chooser test passed"
