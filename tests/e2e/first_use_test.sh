#!/usr/bin/env bash
# What a new user meets first, on a real X server (Xvfb): the usage text and
# a bad number are written to stderr as well as shown in their boxes, Qt's
# own options are parameters like any other, and the keyboard presses the
# buttons.
#   first_use_test.sh PATH-TO-TARVOK
set -euo pipefail
tarvok=$1
source "$(dirname "$0")/lib.sh"

usage="Usage: tarvok /f:appname [/t:minutes] [/i:seconds] (tarvok --help lists every option)"
no_display="tarvok: cannot open a display: DISPLAY and WAYLAND_DISPLAY are not set"

echo "-- no display: the command line's line comes before the display's"
cases=(
  "|$usage"
  "/?|$usage"
  "/d /t:5|$usage"
  "/f:tarvok-first-use-$run /t:ten|tarvok: /t:ten: 'ten' is not a valid integer value."
  "/i:70000 /f:tarvok-first-use-$run|tarvok: /i:70000: '70000' is not a valid poll interval (0 to 65535 seconds)."
  "/tx5 /t:0x10|tarvok: /t:0x10: '0x10' is not a valid integer value."
)
for case in "${cases[@]}"; do
  args=${case%%|*}
  expected=$(printf '%s\n%s' "${case#*|}" "$no_display")
  set +e
  # shellcheck disable=SC2086 # the arguments are split on purpose
  without_display "$tarvok" $args >"$work/out" 2>"$work/err"
  rc=$?
  set -e
  [[ $rc -eq 1 && "$(cat "$work/err")" == "$expected" && ! -s "$work/out" ]] ||
    fail "'$args' without a display gave $rc: $(cat "$work/err" "$work/out")"
done

echo "-- --help and -h: every option on stdout, exit code 0, no display needed"
for args in "--help" "-h" "/f:x -h /t:ten"; do
  set +e
  # shellcheck disable=SC2086
  without_display "$tarvok" $args >"$work/out" 2>"$work/err"
  rc=$?
  set -e
  [[ $rc -eq 0 && ! -s "$work/err" ]] || fail "'$args' gave $rc: $(cat "$work/err")"
  for option in /f:text /t:minutes /i:seconds /r:minutes /e:minutes /p '/n[:HH:MM]' \
    '/a:HH:MM-HH:MM[,...]' /u /c /d '-h, --help'; do
    grep -qF -- "  $option " "$work/out" || fail "'$args' does not list $option: $(cat "$work/out")"
  done
  [[ "$(tail -n 1 "$work/out")" == "See man tarvok for the rest." ]] ||
    fail "'$args' does not end with the man page: $(cat "$work/out")"
done

start_xvfb

# The menu launcher opens the chooser; chooser_test.sh runs it.
echo "-- the usage text: on stderr and in its box, once each"
for args in "/?" ""; do
  # shellcheck disable=SC2086
  "$tarvok" $args >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 has_window '^tarvok$' || fail "no usage box for '$args'"
  ! main_window_shown || fail "'$args' opened the main window"
  xdotool windowfocus --sync "$(window_of '^tarvok$')"
  xdotool key Return
  within 10 ended "$app" || fail "the usage box did not end the program"
  wait "$app" || fail "exit code $? after the usage box"
  [[ "$(cat "$work/err")" == "$usage" && ! -s "$work/out" ]] ||
    fail "'$args' wrote: $(cat "$work/err" "$work/out")"
done

echo "-- a bad number: on stderr with its parameter, and in the error box in its own words"
"$tarvok" /f:tarvok-first-use-$run /t:40000 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 has_window '^Tarvok$' || fail "no error box"
[[ "$(cat "$work/err")" == "tarvok: /t:40000: '40000' is not a valid time limit (-32768 to 32767 minutes)." ]] ||
  fail "the bad number was written as: $(cat "$work/err")"
kill "$app"

echo "-- Qt's own options neither caption the window nor end the program"
for args in "-qwindowtitle Hijacked" "-title Hijacked" "-platform nosuch" "-display :999"; do
  # shellcheck disable=SC2086
  "$tarvok" /f:tarvok-first-use-$run $args >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  within 15 main_window_shown || fail "no window captioned Tarvok with $args: $(cat "$work/err")"
  ! has_window Hijacked || fail "$args captioned a window"
  ended "$app" && fail "$args ended the program"
  [[ ! -s "$work/err" && ! -s "$work/out" ]] || fail "$args wrote: $(cat "$work/err" "$work/out")"
  kill "$app"
  within 10 ended "$app" || fail "tarvok did not end on SIGTERM"
done

echo "-- Tab to Exit and Enter ends tarvok with exit code 0"
"$tarvok" /f:tarvok-first-use-$run >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 main_window_shown || fail "no main window"
xdotool windowfocus --sync "$(window_of '^Tarvok$')"
xdotool key Tab Return
within 10 ended "$app" || fail "Enter on the focused Exit button did not end the program"
wait "$app" || fail "exit code $? after Enter on Exit"
