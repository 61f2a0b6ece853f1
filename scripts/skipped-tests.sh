#!/usr/bin/env bash
# Lists the tests that the last ctest run in a build tree skipped, or that
# skipped a part, one line each with the reason they gave:
#   scripts/skipped-tests.sh BUILD-TREE
# GoogleTest's reason is the line after its "Skipped", Qt Test's follows
# "SKIP   :", and the test scripts say "SKIP: why".
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -r "$log" ]] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / {
    test = $0
    sub(/^[0-9]+\/[0-9]+ Testing: /, "", test)
    sub(/  # GetParam\(\).*/, "", test)
    next
  }
  after_skipped { print test ": " $0; after_skipped = 0; next }
  /: Skipped$/ { after_skipped = 1; next }
  /^SKIP   : / { line = $0; sub(/^SKIP   : [^ ]+ /, "", line); print test ": " line; next }
  /^SKIP: / { line = $0; sub(/^SKIP: /, "", line); print test ": " line }
' "$log" | sort -u
