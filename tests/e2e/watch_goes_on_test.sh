#!/usr/bin/env bash
# No box, session bus, descriptor limit or early signal stops the watch or
# hides a retry: tarvok on a real X server (Xvfb), with real targets, boxes,
# limits and bus daemons.
#   watch_goes_on_test.sh PATH-TO-TARVOK PATH-TO-NOTIFICATION-SERVER
set -euo pipefail
tarvok=$1
server_program=$2
source "$(dirname "$0")/lib.sh"
# The environment's own session bus, if any, plays no part.
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR

# Short enough to be known by its kernel name too, as it is from inside a
# user namespace, where executable links of processes outside are refused.
target_name=goes-on-$run
cp /bin/sleep "$work/$target_name"
# Starts tarvok on the target with the given extra arguments and options.
start_tarvok() {
  "$tarvok" "/f:$target_name" "$@" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
}
# A box of tarvok's on the screen: a window captioned like it that is not
# the main window (438 pixels wide).
boxes_shown() {
  local id count=0
  for id in $(xdotool search --onlyvisible --name '^tarvok$' 2>/dev/null); do
    [[ $(width_of "$id") == 438 ]] || count=$((count + 1))
  done
  echo "$count"
}
box_shown() { (($(boxes_shown) > 0)); }
# Sends SIGTERM to tarvok and expects it to end with exit code 0.
term_expect_0() {
  kill -TERM "$app"
  within 10 ended "$app" || fail "tarvok did not end on SIGTERM"
  reap "$app"
  [[ $status -eq 0 ]] || fail "SIGTERM ended tarvok with $status: $(cat "$work/err")"
}
# A session bus of the test's own: its daemon's PID in $bus, its address
# exported.
start_bus() {
  rm -f "$work/bus"
  dbus-daemon --config-file="$(dirname "$0")/../support/test_bus.conf" --nofork \
    --print-address=3 3>"$work/bus" 2>/dev/null &
  bus=$!
  pids+=($bus)
  within 10 test -s "$work/bus" || fail "no bus daemon"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
}
stop_bus() {
  kill -CONT "$bus" 2>/dev/null || true
  kill "$bus" 2>/dev/null || true
  wait "$bus" 2>/dev/null || true
  unset DBUS_SESSION_BUS_ADDRESS
}

start_xvfb

# Starts tarvok in a mount namespace of its own with /proc covered, so that
# its task list cannot be read until uncover_proc.
# Root needs no user namespace for it, and sees every process from there.
namespaces=(--mount)
[[ $(id -u) -eq 0 ]] || namespaces=(--user --map-root-user --mount)
start_tarvok_without_proc() {
  unshare "${namespaces[@]}" sh -c 'mount -t tmpfs none /proc && exec "$0" "$@"' \
    "$tarvok" "/f:$target_name" "$@" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
}
# Entering the user namespace gives its owner every capability there; the
# credentials stay, as the namespace may not set groups.
entered=(--mount)
[[ $(id -u) -eq 0 ]] || entered=(--user --preserve-credentials --mount)
uncover_proc() { nsenter --target "$app" "${entered[@]}" umount /proc; }

echo "-- SIGTERM while the usage box is open: exit code 0"
"$tarvok" >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 box_shown || fail "no usage box"
term_expect_0

if [[ -n "${TARVOK_SANITIZED:-}" ]]; then
  # The sanitizers read their options from /proc, which this run hides: the
  # leak check would report libdbus's leaks as ours.
  echo "-- skipped in a sanitized build: the boxes of an unreadable list"
elif ! unshare "${namespaces[@]}" true 2>/dev/null; then
  echo "SKIP: no mount namespace may be made here: the boxes of an unreadable list"
else
  echo "-- a box held open while the task list comes back: the looks retry and end the target"
  start_tarvok_without_proc /t:0 /i:1
  within 15 box_shown || fail "no box for an unreadable task list: $(cat "$work/err")"
  within 15 main_window_shown || fail "no main window while the box is open"
  start_target
  # Looks come and fail meanwhile, with no box of their own.
  sleep 3
  [[ $(boxes_shown) -eq 1 ]] || fail "$(boxes_shown) boxes for one failure"
  ended "$target" && fail "the target was ended with the list unreadable"
  uncover_proc
  within 15 ended "$target" || fail "no look ran while the box was open"
  wait "$target" 2>/dev/null || true
  box_shown || fail "the look that worked closed the box"
  echo "-- Exit works while the box is open"
  click_exit
  within 10 ended "$app" || fail "Exit did not end tarvok while a box was open"
  reap "$app"
  [[ $status -eq 0 ]] || fail "exit code $status after Exit: $(cat "$work/err")"

  echo "-- SIGTERM while the first look's box is open: exit code 0"
  start_tarvok_without_proc /i:1
  within 15 box_shown || fail "no box at the first look: $(cat "$work/err")"
  term_expect_0
fi

echo "-- ulimit -n 14 under a hard limit of 1024: the watch runs"
start_target
prlimit --nofile=14:1024 "$tarvok" "/f:$target_name" /t:0 /i:1 >"$work/out" 2>"$work/err" &
app=$!
pids+=($app)
within 15 ended "$target" || fail "the target was not ended: $(cat "$work/err")"
wait "$target" 2>/dev/null || true
term_expect_0

echo "-- a hard limit of 14: one line, exit code 1"
set +e
timeout --kill-after=5 30 prlimit --nofile=14:14 "$tarvok" "/f:$target_name" >"$work/out" 2>"$work/err"
rc=$?
set -e
[[ $rc -eq 1 && $(wc -l <"$work/err") -eq 1 ]] &&
  grep -q '^tarvok: too few file descriptors: it may open 14 ' "$work/err" ||
  fail "a hard limit of 14 gave $rc: $(cat "$work/err")"

echo "-- a stopped session bus at start-up: the target is ended, and one line says so"
start_bus
kill -STOP "$bus"
start_target
start_tarvok /t:0 /i:1
within 20 ended "$target" || fail "the target was not ended: $(cat "$work/err")"
wait "$target" 2>/dev/null || true
within 10 main_window_shown || fail "no main window"
term_expect_0
[[ $(wc -l <"$work/err") -eq 1 ]] &&
  grep -q "^tarvok: the session bus at $DBUS_SESSION_BUS_ADDRESS does not answer" "$work/err" ||
  fail "stderr: $(cat "$work/err")"
stop_bus

echo "-- the session bus killed mid-run: the end report is lost, and one line says so"
start_bus
start_server
start_target
# The first look warns; the next, 10 s on, ends the target and reports it.
start_tarvok /t:0 /i:10
within 8 grep -q '^Notify|' "$work/calls" || fail "no warning: $(cat "$work/calls")"
kill -9 "$bus"
within 20 ended "$target" || fail "the target was not ended"
wait "$target" 2>/dev/null || true
within 10 grep -q 'no desktop notifications' "$work/err" || fail "nothing said: $(cat "$work/err")"
term_expect_0
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "stderr: $(cat "$work/err")"
! grep -q 'was closed' "$work/calls" || fail "the report went out before the bus went"
stop_bus

echo "PASS"
