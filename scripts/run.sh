#!/usr/bin/env bash
# Sets up, builds and starts tarvok with the arguments given:
#   scripts/run.sh /f:xclock /t:1 /d
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target tarvok -j"$(nproc)"
exec build/release/tarvok "$@"
