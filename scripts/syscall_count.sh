#!/usr/bin/env bash
# Counts the system calls of one walk of the process list with `strace -c -f`:
# ours (a lookup for a text that matches nothing, so every process is
# examined) beside the reference walk (list /proc, read one /proc/PID/exe
# link per process). Each runs once with one walk and once with 11; the
# difference over 10 is one walk of a watch that has looked before (the
# first walk meets the kernel threads, which later ones pass over), without
# start-up and exit. With EXTRA, that
# many `sleep` processes of the user run as well, one row each (default 0
# and 1000). Its table goes into docs/performance.md.
#   scripts/syscall_count.sh [EXTRA...]
set -euo pipefail
cd "$(dirname "$0")/.."
extras=("$@")
[[ ${#extras[@]} -gt 0 ]] || extras=(0 1000)

scripts/setup.sh bench
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVOK_WITH_UI=OFF -DBUILD_TESTING=OFF \
  -DTARVOK_BENCHMARKS=ON >/dev/null
cmake --build build/bench --target syscall_walk -j"$(nproc)" >/dev/null

work=$(mktemp -d)
helpers=()
stop_helpers() {
  [[ ${#helpers[@]} -eq 0 ]] || kill "${helpers[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  helpers=()
}
trap 'stop_helpers; rm -rf "$work"' EXIT

# The calls of `syscall_walk KIND WALKS`, from strace's summary line.
calls() {
  strace -c -f -o "$work/count" build/bench/syscall_walk "$1" "$2"
  awk '$NF == "total" { print $4 }' "$work/count"
}
walks=10
per_walk() { echo $((($(calls "$1" $((walks + 1))) - $(calls "$1" 1)) / walks)); }

echo "| extra processes | processes | ours per walk | ours per process | reference per walk | reference per process |"
echo "|---:|---:|---:|---:|---:|---:|"
for extra in "${extras[@]}"; do
  for ((i = 0; i < extra; i++)); do
    sleep 100000 &
    helpers+=($!)
  done
  listed=(/proc/[0-9]*)
  processes=${#listed[@]}
  ours=$(per_walk ours)
  reference=$(per_walk reference)
  awk -v e="$extra" -v n="$processes" -v o="$ours" -v r="$reference" \
    'BEGIN { printf "| %d | %d | %d | %.2f | %d | %.2f |\n", e, n, o, o / n, r, r / n }'
  stop_helpers
done
