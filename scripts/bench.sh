#!/usr/bin/env bash
# Sets up, builds and runs the lookup benchmark; its last table goes into
# docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh bench
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVOK_WITH_UI=OFF -DBUILD_TESTING=OFF \
  -DTARVOK_BENCHMARKS=ON >/dev/null
cmake --build build/bench --target lookup_benchmark -j"$(nproc)" >/dev/null
exec build/bench/lookup_benchmark "$@"
