#!/bin/sh
# Runs as the first process of a PID namespace of its own, under
# `unshare --pid --fork --mount-proc`: starts Xvfb there, then an X client
# given the number PID of that namespace, which may name another process
# outside it. Writes the client's number there to DIR/client-pid, then the
# display's name to DIR/display; the client's output goes to DIR/client.log.
# Runs until it is killed, which ends everything in the namespace.
#
#   x_server_in_pid_namespace.sh PID CLIENT DIR [CLIENT_ARGS...]
set -eu
pid=$1 client=$2 dir=$3
shift 3

# Xvfb writes the display's number in one write once it takes clients;
# without resets it starts nothing more that could take the client's number.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$dir/display-number" &
tries=0
until [ -s "$dir/display-number" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 12000 ] || exit 3  # two minutes, for a busy machine
  sleep 0.01
done
display=:$(head -n 1 "$dir/display-number")

echo $((pid - 1)) >/proc/sys/kernel/ns_last_pid
DISPLAY=$display "$client" "$@" >"$dir/client.log" &
echo $! >"$dir/client-pid"
echo "$display" >"$dir/display"
wait
