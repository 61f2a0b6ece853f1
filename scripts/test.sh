#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite, the command-line
# fuzzer, then the whole suite again, window tests included, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and all but the
# end-to-end tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
# The tests that skipped, or skipped a part, and why, of every tree that
# ran: together at the end, whether the run passed or not.
skipped=$(mktemp)
corpus=
tested=()
finish() {
  local status=$? tree
  for tree in "${tested[@]}"; do scripts/skipped-tests.sh "$tree" | sed "s|^|$tree: |"; done >"$skipped"
  if [[ -s "$skipped" ]]; then
    echo "Skipped tests ($(wc -l <"$skipped")), with their reasons:"
    sed 's/^/  /' "$skipped"
  else
    echo "No test was skipped."
  fi
  rm -rf "$skipped" ${corpus:+"$corpus"}
  exit "$status"
}
trap finish EXIT
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_WERROR="$werror" >/dev/null
cmake --build build/test -j"$jobs"
tested+=(build/test)
ctest --test-dir build/test --output-on-failure -j"$jobs"

# The command-line fuzzer, for 30 seconds. It needs clang and its runtime
# libraries, which setup.sh installs; not building it is a failure.
fuzz_failed() {
  echo "FAIL: the command-line fuzzer could not be built with clang (see above;" \
    "scripts/setup.sh test installs clang and libclang-rt-14-dev)" >&2
  exit 1
}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVOK_WITH_UI=OFF -DBUILD_TESTING=OFF -DTARVOK_FUZZ=ON -DTARVOK_WERROR="$werror" >/dev/null ||
  fuzz_failed
cmake --build build/fuzz --target command_line_fuzzer -j"$jobs" || fuzz_failed
corpus=$(mktemp -d)
build/fuzz/command_line_fuzzer -max_total_time=30 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$corpus" tests/settings/fuzz_seeds

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVOK_WITH_UI=ON -DTARVOK_SANITIZE=ON \
  -DTARVOK_WERROR="$werror" >/dev/null
cmake --build build/sanitize -j"$jobs"
tested+=(build/sanitize)
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

# ThreadSanitizer over the threads that end targets, ask windows to close
# and read the chooser's list, and the posts between them and the window;
# tests/tsan.supp and tests/lsan.supp name what belongs to the libraries
# below us.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_WITH_UI=ON \
  -DTARVOK_SANITIZE=thread -DTARVOK_WERROR="$werror" >/dev/null
cmake --build build/tsan -j"$jobs"
tested+=(build/tsan)
ctest --test-dir build/tsan --output-on-failure -j"$jobs"
