#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite, the command-line
# fuzzer, then the core and platform tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_WERROR="$werror" >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

# The command-line fuzzer, for 30 seconds, where clang is at hand.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVOK_WITH_UI=OFF -DBUILD_TESTING=OFF -DTARVOK_FUZZ=ON -DTARVOK_WERROR="$werror" >/dev/null
  cmake --build build/fuzz --target command_line_fuzzer -j"$jobs"
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  build/fuzz/command_line_fuzzer -max_total_time=30 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ "$corpus" tests/settings/fuzz_seeds
else
  echo "clang++ not found: the command-line fuzzer was not run" >&2
fi

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVOK_WITH_UI=OFF -DTARVOK_SANITIZE=ON \
  -DTARVOK_WERROR="$werror" >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
