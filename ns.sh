#!/bin/sh
# usage: ns.sh PID CLIENT DIR
pid=$1 client=$2 dir=$3
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$dir/display.tmp" 2>"$dir/xvfb.log" &
i=0
until grep -q . "$dir/display.tmp" 2>/dev/null && [ "$(tail -c1 "$dir/display.tmp" | od -An -c | tr -d ' ')" = '\n' ]; do
  i=$((i+1)); [ $i -gt 1000 ] && exit 3; sleep 0.01
done
display=:$(head -n1 "$dir/display.tmp")
echo $((pid - 1)) > /proc/sys/kernel/ns_last_pid
DISPLAY=$display "$client" --ignore-close >"$dir/client.log" &
echo $! > "$dir/client-pid"
echo "$display" > "$dir/display"
wait
