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
# A small shell of its own waits for it and keeps its exit status in a
# file: this script forks thousands of times while it polls, so that PIDs
# come round again and its own wait would lose the target's status.
start_counter() {
  name=counted-$run-$1
  cp "$counter" "$work/$name"
  (
    "$work/$name" >"$work/$name.log" &
    echo $! >"$work/$name.pid"
    rc=0
    wait $! 2>/dev/null || rc=$?
    echo $rc >"$work/$name.rc"
  ) &
  pids+=($!)
  within 10 test -s "$work/$name.pid" || fail "the counting target did not start"
  target=$(<"$work/$name.pid")
  pids+=($target)
  within 10 grep -q '^ready' "$work/$name.log" || fail "the counting target did not start"
}

# The target ends by SIGKILL (exit status 128 + 9) after exactly one SIGTERM.
expect_one_sigterm_then_killed() {
  within 20 test -s "$work/$name.rc" || fail "the target outlived its grace"
  local rc
  rc=$(<"$work/$name.rc")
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
# Clicks until the target has gone, however long its end takes.
click_until_ended() {
  ended "$target" && return 0
  # The button's middle; a click on it while it is disabled does nothing.
  xdotool mousemove --window "$main" 262 40 click 1
  sleep 0.25
  return 1
}
within 20 click_until_ended || fail "the target outlived its grace"
expect_one_sigterm_then_killed
kill "$app"

echo "-- the X server stopped, 20 targets ended one after another: bounded, on time, Exit goes"
# The window is drawn offscreen, so that only the close requests meet the
# stopped server; no session bus, so that no D-Bus thread joins the count.
kill -STOP "$xvfb"
stuck=()
for i in $(seq 20); do
  start_counter "stuck-$i"
  stuck+=("$target:$name")
done
env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=offscreen "$tarvok" /f:counted-$run-stuck /t:0 /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
count() { find "/proc/$app/$1" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
# Its descriptors other than pidfds: the pidfds come and go with the ends
# under way, as many as the looks have begun in 5 + 5 seconds.
others() {
  local link n=0
  for link in /proc/"$app"/fd/*; do
    [[ "$(readlink "$link" 2>/dev/null)" == "anon_inode:[pidfd]" ]] || n=$((n + 1))
  done
  echo "$n"
}
within 10 test "$(count task)" -gt 0 || fail "tarvok did not start"
termed() { grep -q '^TERM' "$work/$1.log"; }
# The targets are looked at in the order of their PIDs, which need not be
# the order they were started in: the numbers may have come round.
termed_count() {
  local entry n=0
  for entry in "${stuck[@]}"; do termed "${entry#*:}" && n=$((n + 1)); done
  echo "$n"
}
# Counted from the first SIGTERM on: by then the window, the escalator's
# thread and the one asking windows to close are all there, and 5 ends are
# under way, one a second.
any_termed() { [[ $(termed_count) -gt 0 ]]; }
within 15 any_termed || fail "no target got a SIGTERM in time"
threads=$(count task) fds=$(others) most_threads=$threads most_fds=$fds
# Samples the counts until every target has its SIGTERM.
sample_until_all_termed() {
  [[ $(termed_count) -eq 20 ]] && return 0
  local t f
  t=$(count task) f=$(others)
  ((t > most_threads)) && most_threads=$t
  ((f > most_fds)) && most_fds=$f
  return 1
}
within 60 sample_until_all_termed || fail "not every target got a SIGTERM"
echo "threads: $threads at the first SIGTERM, at most $most_threads;" \
  "descriptors other than pidfds: $fds, at most $most_fds"
# No thread more however many requests wait on the server, and no
# descriptor more than a socket and our copy of it, where each stuck
# request used to keep a thread, a socket and a pidfd of its own; and the
# /proc handle of an end being begun.
((most_threads <= threads)) || fail "$most_threads threads, from $threads"
((most_fds <= fds + 3)) || fail "$most_fds descriptors other than pidfds, from $fds"
kill -TERM "$app"
within 12 ended "$app" || fail "Exit waited on the stopped X server"
set +e
wait "$app"
app_rc=$?
set -e
[[ $app_rc -eq 0 ]] || fail "tarvok ended with $app_rc: $(cat "$work/err")"
for entry in "${stuck[@]}"; do
  target=${entry%%:*} name=${entry#*:}
  expect_one_sigterm_then_killed
done
kill -CONT "$xvfb"
