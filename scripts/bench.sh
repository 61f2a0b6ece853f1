#!/usr/bin/env bash
# Sets up, builds and runs the lookup benchmark; its last table goes into
# docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
packages=(libbenchmark-dev procps)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVOK_WITH_UI=OFF -DBUILD_TESTING=OFF \
  -DTARVOK_BENCHMARKS=ON >/dev/null
cmake --build build/bench --target lookup_benchmark -j"$(nproc)" >/dev/null
exec build/bench/lookup_benchmark "$@"
