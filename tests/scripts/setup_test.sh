#!/usr/bin/env bash
# Runs scripts/setup.sh as a user who is not root, with no terminal and every
# package missing, where sudo is absent or cannot ask for a password: it
# must stop with the one su command that installs them, and run no apt-get.
#   setup_test.sh SOURCE-DIR
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy the other user can read, and a PATH of stubs: dpkg-query knows no
# package, apt-get and sudo leave a mark when they run for real.
chmod 755 "$work"
install -m 755 "$1/scripts/setup.sh" "$work/setup.sh"
mkdir "$work/bin" "$work/marks"
chmod 777 "$work/marks"
for tool in env bash id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
stub() { printf '#!/bin/bash\n%s\n' "$2" >"$work/$1"; chmod 755 "$work/$1"; }
stub bin/dpkg-query 'exit 1'
stub bin/apt-get "touch $work/marks/apt-get; exit 0"
stub sudo-refusing "[[ \$1 == -n ]] || touch $work/marks/sudo; echo 'sudo: a password is required' >&2; exit 1"

as_other_user=()
[[ $(id -u) -ne 0 ]] || as_other_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
setsid=$(command -v setsid)

for case in "no sudo" "sudo without a password or terminal"; do
  echo "-- $case"
  rm -f "$work/bin/sudo" "$work/marks/"*
  [[ "$case" == "no sudo" ]] || ln -s "$work/sudo-refusing" "$work/bin/sudo"
  status=0
  "$setsid" -w "${as_other_user[@]}" "$work/bin/env" -i PATH="$work/bin" "$work/bin/bash" \
    "$work/setup.sh" test </dev/null >"$work/out" 2>"$work/err" || status=$?
  [[ $status -ne 0 ]] || fail "$case: setup.sh exited 0"
  [[ ! -e "$work/marks/apt-get" && ! -e "$work/marks/sudo" ]] || fail "$case: ran $(ls "$work/marks")"
  su_command=$(sed -n "s/^  su -c '\\(apt-get update && apt-get install -y --no-install-recommends .*\\)'$/\\1/p" \
    "$work/err")
  for package in g++ qt6-base-dev libqt6svg6 file clang libclang-rt-14-dev; do
    [[ " $su_command " == *" $package "* ]] ||
      fail "$case: no su command that installs $package in: $(cat "$work/err")"
  done
  lines=2
  if [[ "$case" != "no sudo" ]]; then
    grep -q "^setup.sh: sudo needs a password here and, with no terminal, cannot ask for it$" \
      "$work/err" || fail "$case: not said that sudo could not ask: $(cat "$work/err")"
    lines=3
  fi
  [[ $(wc -l <"$work/err") -eq $lines && ! -s "$work/out" ]] ||
    fail "$case: more than the one message: $(cat "$work/out" "$work/err")"
done

# As root, each step says so and apt's own lines come through.
if [[ $(id -u) -eq 0 ]]; then
  echo "-- root: every step is shown"
  stub bin/apt-get 'echo "apt-get $*"'
  status=0
  "$work/bin/env" -i PATH="$work/bin" "$work/bin/bash" "$work/setup.sh" test </dev/null \
    >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 0 ]] || fail "root: setup.sh exited $status: $(cat "$work/err")"
  grep -q '^apt-get update' "$work/out" && grep -q '^apt-get install .* g++ ' "$work/out" ||
    fail "root: apt's output was hidden: $(cat "$work/out")"
  for step in "updating the package lists" "installing [0-9]* packages: g++ " "done"; do
    grep -q "^setup.sh: $step" "$work/err" || fail "root: no line for '$step': $(cat "$work/err")"
  done
fi
