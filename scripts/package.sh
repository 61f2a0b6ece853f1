#!/usr/bin/env bash
# Builds the Debian package from this tree in one command: installs what
# building and packaging need (scripts/setup.sh package, through sudo when
# not root), builds a release on every core and leaves the package as
# build/package/tarvok.deb. Arguments are passed to cmake's configure step
# (-DTARVOK_MAINTAINER=..., -DTARVOK_SCREENSHOT_URL=...).
#   scripts/package.sh [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh package
tree=build/package
echo "package.sh: building a release in $tree on $(nproc) cores" >&2
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$tree" -j"$(nproc)"
rm -f "$tree"/tarvok_*.deb "$tree/tarvok.deb"
(cd "$tree" && cpack -G DEB >/dev/null)
# One name whatever the version and architecture, for the README's
# install command.
mv "$tree"/tarvok_*.deb "$tree/tarvok.deb"
echo "package.sh: $tree/tarvok.deb; install it with: sudo apt-get install ./$tree/tarvok.deb" >&2
