#!/usr/bin/env bash
# The status icon as a panel sees it: tarvok on a real X server (Xvfb, with
# openbox) and a session bus, with a stand-in StatusNotifierWatcher of the
# tests' own; the item that registers is read and worked over D-Bus.
# Run under dbus-run-session:
#   status_icon_test.sh PATH-TO-TARVOK PATH-TO-WATCHER PATH-TO-SNI-PROBE
set -euo pipefail
tarvok=$1
watcher_program=$2
probe=$3
source "$(dirname "$0")/lib.sh"
[[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || fail "not run under dbus-run-session"
# A rest's state stays in this run's folder.
export XDG_STATE_HOME=$work/state

target_name=tray-helper-$run
cp /bin/sleep "$work/$target_name"
start_watcher() {
  "$watcher_program" "$@" >"$work/items" 2>"$work/watcher.err" &
  watcher=$!
  pids+=($watcher)
  within 10 grep -q '^ready$' "$work/items" || fail "no watcher: $(cat "$work/watcher.err")"
}
stop_watcher() { kill -CONT "$watcher"; kill "$watcher"; wait "$watcher" 2>/dev/null || true; }
registered() { grep -q '^item ' "$work/items"; }
start_tarvok() {
  "$tarvok" "$@" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 has_tarvok_window || fail "no main window: $(cat "$work/err")"
}
# Nothing on stderr but the one line on the warnings, which find no
# notification server here.
quiet() { ! grep -v '^tarvok: no desktop notifications: ' "$work/err"; }
# Exit from the icon's menu: tarvok ends with 0 and said nothing; then the
# watcher goes.
exit_from_menu() {
  sni click Exit
  within 10 ended "$app" || fail "Exit from the menu did not end tarvok"
  wait "$app" || fail "exit code $? after Exit"
  quiet || fail "stderr: $(cat "$work/err")"
  stop_watcher
}
# Restores the window and clicks its Exit button.
exit_tarvok() {
  local main
  main=$(tarvok_window)
  xdotool windowactivate "$main" 2>/dev/null || true
  within 10 shown "$main" || fail "not restored: $(window_states "$main")"
  click_exit
  within 10 ended "$app" || fail "Exit did not end tarvok"
  wait "$app" || fail "exit code $? after Exit"
}
# The item's bus name and path, as it registered them.
item() { awk '/^item / { print $2, $3; exit }' "$work/items"; }
sni() {
  # shellcheck disable=SC2046 # the name and path are two words
  "$probe" $(item) "$@"
}
tooltip_is() { [[ "$(sni tooltip)" == "$1" ]]; }
icon_shows() { sni icon-shows "$1"; }
# The program's own icon is drawn at 48 pixels, which the minutes never are.
own_icon() { sni icon | grep -qx 48x48; }
menu_is() { [[ "$(sni menu | tr '\n' ' ')" == "$1" ]]; }

start_xvfb
start_openbox

echo "-- no tray host: the target is ended as before, and nothing is said"
start_target
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
echo "-- a host that comes later gets the icon"
start_watcher
within 15 registered || fail "no item registered"
within 10 tooltip_is "$target_name: not running" || fail "tooltip: $(sni tooltip)"
exit_tarvok
quiet || fail "stderr: $(cat "$work/err")"
stop_watcher

echo "-- a host that registers with a watcher already there gets the icon"
start_watcher --host-after=2
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 registered || fail "no item registered"
exit_from_menu

echo "-- /t:2 /i:1: the minutes left, the menu, and a click on the icon"
start_watcher
start_tarvok "/f:$target_name" /t:2 /i:1
within 15 registered || fail "no item registered"
within 10 tooltip_is "$target_name: not running" || fail "tooltip: $(sni tooltip)"
own_icon || fail "not the program's own icon: $(sni icon)"
menu_is "Show Tarvok|enabled Tarvok Now|disabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
start_target
sighted=$SECONDS
within 10 tooltip_is "$target_name: 2 minutes left" || fail "tooltip: $(sni tooltip)"
icon_shows 2 || fail "the icon does not show 2: $(sni icon)"
menu_is "Show Tarvok|enabled Tarvok Now|enabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
main=$(tarvok_window)
within 10 iconic "$main" || fail "not iconic: $(window_states "$main")"
sni activate
within 10 shown "$main" || fail "a click did not restore the window: $(window_states "$main")"
sni activate
within 10 iconic "$main" || fail "a second click did not minimize it: $(window_states "$main")"
sni token "token-$run" || fail "the activation token was not taken"
sni activate
within 10 shown "$main" || fail "a click after a token did not restore the window"
sni activate
within 10 iconic "$main" || fail "not minimized again: $(window_states "$main")"
sni click "Show Tarvok"
within 10 shown "$main" || fail "Show Tarvok did not restore the window: $(window_states "$main")"
within 75 tooltip_is "$target_name: less than a minute left" || fail "tooltip: $(sni tooltip)"
((SECONDS - sighted >= 58)) || fail "the last minute came $((SECONDS - sighted)) s after the sighting"
icon_shows "<1" || fail "the icon does not show <1"
sni click "Tarvok Now"
within 10 ended "$target" || fail "Tarvok Now did not end the target"
wait "$target" 2>/dev/null || true
within 10 tooltip_is "$target_name: not running" || fail "tooltip: $(sni tooltip)"
own_icon || fail "not the program's own icon: $(sni icon)"
menu_is "Show Tarvok|enabled Tarvok Now|disabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
exit_from_menu

echo "-- /e: the extra time on offer in the menu, and the end it moves"
start_watcher
start_tarvok "/f:$target_name" /t:1 /i:1 /r:1 /e:6
within 15 registered || fail "no item registered"
menu_is "Show Tarvok|enabled Tarvok Now|disabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
start_target
within 10 menu_is "Show Tarvok|enabled 5 more minutes|enabled Tarvok Now|enabled Usage…|enabled Exit|enabled " ||
  fail "menu: $(sni menu)"
sni click "5 more minutes"
within 10 tooltip_is "$target_name: 6 minutes left" || fail "tooltip: $(sni tooltip)"
icon_shows 6 || fail "the icon does not show 6: $(sni icon)"
within 10 menu_is "Show Tarvok|enabled 1 more minute|enabled Tarvok Now|enabled Usage…|enabled Exit|enabled " ||
  fail "menu: $(sni menu)"
sni click "1 more minute"
within 10 tooltip_is "$target_name: 7 minutes left" || fail "tooltip: $(sni tooltip)"
within 10 menu_is "Show Tarvok|enabled Tarvok Now|enabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
sni click "Tarvok Now"
within 10 ended "$target" || fail "Tarvok Now did not end the target"
wait "$target" 2>/dev/null || true
exit_from_menu

echo "-- /r: a moon and the rest's end once the target is ended at its limit"
start_watcher
start_tarvok "/f:$target_name" /t:0 /i:1 /r:1
within 15 registered || fail "no item registered"
start_target
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
resting() { [[ "$(sni tooltip)" =~ ^"$target_name: resting until "[0-9]{1,2}:[0-9]{2}( [AP]M)?$ ]]; }
within 10 resting || fail "tooltip: $(sni tooltip)"
icon_shows $'\xe2\x98\xbe' || fail "the icon does not show the moon: $(sni icon)"
menu_is "Show Tarvok|enabled Tarvok Now|disabled Usage…|enabled Exit|enabled " || fail "menu: $(sni menu)"
exit_from_menu

echo "-- a host that stops answering holds up neither the watch nor Exit"
start_watcher
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 registered || fail "no item registered"
kill -STOP "$watcher"
start=$SECONDS
start_target
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
echo "   ended $((SECONDS - start)) s after it started, the host stopped"
start=$(date +%s%N)
exit_tarvok
echo "   Exit took $((($(date +%s%N) - start) / 1000000)) ms"
stop_watcher

echo "-- a host stopped before tarvok starts: no icon, the watch runs"
start_watcher
kill -STOP "$watcher"
start_target
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
exit_tarvok
! registered || fail "an item registered with a stopped host"
stop_watcher

# With /i:1 a look comes each second, and one that sees a target ends it
# (/t:0): the time from each of three targets' start to its end bounds the
# gaps between looks. A look that waited for the watcher would take the
# bus's 25 s at least (the slow one answers after a minute), well over the
# bound, which a busy machine stays far below.
look_gaps() {
  local i start ms worst=0
  for i in 1 2 3; do
    start=$(date +%s%N)
    start_target
    within 15 ended "$target" || fail "look $i: the target was not ended"
    wait "$target" 2>/dev/null || true
    ms=$((($(date +%s%N) - start) / 1000000))
    ((ms > worst)) && worst=$ms
  done
  echo "   longest time to the look that ended a target: $worst ms"
  ((worst < 20000)) || fail "a look waited: $worst ms"
}
# SIGTERM ends tarvok within the targets' grace period of 5 seconds.
term_tarvok() {
  local start
  start=$(date +%s%N)
  kill -TERM "$app"
  within 5 ended "$app" || fail "SIGTERM did not end tarvok in 5 s"
  wait "$app" || fail "exit code $? after SIGTERM"
  echo "   SIGTERM ended tarvok in $((($(date +%s%N) - start) / 1000000)) ms"
}
flapped() { (($(grep -c '^taken$' "$work/items") == 10)) && [[ $(tail -n 1 "$work/items") == item* ]]; }

for mode in --slow=60 --silent-after-one --error --flap=300; do
  echo "-- a watcher $mode holds up neither the looks nor SIGTERM"
  start_watcher "$mode"
  start_tarvok "/f:$target_name" /t:0 /i:1
  case $mode in
    --silent-after-one)
      within 15 registered || fail "no item registered"
      within 10 grep -q '^silent$' "$work/items" || fail "not asked again: $(cat "$work/items")"
      ;;
    --error) within 15 grep -q '^refused$' "$work/items" || fail "not asked" ;;
  esac
  look_gaps
  if [[ $mode == --flap=* ]]; then
    within 15 flapped || fail "not registered with the last owner: $(cat "$work/items")"
  fi
  term_tarvok
  stop_watcher
done

echo "-- a watcher that refused, then a good one: the icon comes"
start_watcher --error
start_tarvok "/f:$target_name" /t:0 /i:1
within 15 grep -q '^refused$' "$work/items" || fail "not asked"
stop_watcher
start_watcher
within 15 registered || fail "no item registered with the good watcher"
within 10 tooltip_is "$target_name: not running" || fail "tooltip: $(sni tooltip)"
exit_from_menu
