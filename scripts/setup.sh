#!/usr/bin/env bash
# Installs the Debian packages that building (setup.sh build), testing
# (setup.sh test) or benchmarking (setup.sh bench) needs and that are
# missing, through sudo when not root.
set -euo pipefail

build_packages=(g++ make cmake qt6-base-dev)
test_packages=(libgtest-dev python3-minimal xvfb xdotool x11-utils desktop-file-utils dpkg-dev man-db)
bench_packages=(libbenchmark-dev procps)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  bench) wanted=("${build_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 [build|test|bench]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
