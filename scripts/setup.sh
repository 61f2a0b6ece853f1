#!/usr/bin/env bash
# Installs the Debian packages that building (setup.sh build), testing
# (setup.sh test), packaging (setup.sh package) or benchmarking (setup.sh
# bench) needs and that are missing, through sudo when not root. Without
# root, and without a sudo that needs no password or can ask for one, it
# says what to run as root and stops.
set -euo pipefail

# x11-apps brings xclock, the target of the README's first run. tzdata
# brings the time zones that the day's allowance is tested in. libqt6svg6
# holds Qt's SVG icon plugin on Debian 12 (later releases split it out as
# qt6-svg-plugins), for the applications' SVG icons in the chooser.
build_packages=(g++ make cmake pkgconf qt6-base-dev libxcb1-dev libxcb-res0-dev libxau-dev libglib2.0-dev
  libsystemd-dev qt6-wayland libqt6svg6 x11-apps)
# cpack's Debian generator needs dpkg-dev and file.
package_packages=(dpkg-dev file)
test_packages=(libgtest-dev xvfb openbox xdotool x11-utils desktop-file-utils dpkg-dev file man-db
  lintian appstream clang libclang-rt-14-dev python3-minimal dbus systemd bindfs tzdata faketime
  sway foot kwin-wayland)
bench_packages=(libbenchmark-dev procps strace)
# scripts/desktop-check.sh: a headless GNOME Shell and a GTK program to close.
desktop_packages=(gnome-shell xwayland libglib2.0-bin dbus libgtk-3-dev gcc)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  bench) wanted=("${build_packages[@]}" "${bench_packages[@]}") ;;
  desktop) wanted=("${build_packages[@]}" "${test_packages[@]}" "${desktop_packages[@]}") ;;
  *) echo "usage: $0 [build|test|package|bench|desktop]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

install=(apt-get install -y --no-install-recommends "${missing[@]}")
root_needed() {
  echo "setup.sh: missing packages: ${missing[*]}; installing them needs root. As root, run:" >&2
  echo "  su -c 'apt-get update && ${install[*]}'" >&2
  exit 1
}

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  # sudo can go on when it needs no password, or when it has a terminal to
  # ask for one on.
  command -v sudo >/dev/null || root_needed
  if ! sudo -n true 2>/dev/null && ! (: </dev/tty) 2>/dev/null; then
    echo "setup.sh: sudo needs a password here and, with no terminal, cannot ask for it" >&2
    root_needed
  fi
  as_root=(sudo)
fi
# Through sudo, a refusal ends with the same advice.
run_as_root() {
  "${as_root[@]}" "$@" && return
  [[ ${#as_root[@]} -eq 0 ]] && exit 1
  root_needed
}
# A fresh machine misses about 200 packages: apt says what it fetches,
# unpacks and sets up, a line each, so that the wait is never silent.
echo "setup.sh: updating the package lists" >&2
run_as_root apt-get update -q
echo "setup.sh: installing ${#missing[@]} packages: ${missing[*]}" >&2
run_as_root env DEBIAN_FRONTEND=noninteractive "${install[@]}" -q
echo "setup.sh: done" >&2
