#!/usr/bin/env bash
# Measures what a waiting tarvok costs: its private memory (RssAnon) after
# the first minute, and its CPU time over the following ten minutes of
# polling every second. Needs a test build (scripts/test.sh) and Xvfb.
#   scripts/idle_cost.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
until [[ -s "$work/display" ]]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

build/test/tarvok /f:no-such-program /i:1 &
app=$!
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)

sleep 60
echo "after 1 minute: $(grep RssAnon "/proc/$app/status")"
start=$(ticks)
sleep $((minutes * 60))
used=$(($(ticks) - start))
echo "CPU time over $minutes minutes at /i:1: $((used * 1000 / hz)) ms ($used ticks of 1/$hz s)"
echo "after $((minutes + 1)) minutes: $(grep RssAnon "/proc/$app/status")"
echo "processes on the machine: $(ls -d /proc/[0-9]* | wc -l)"
