#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR, checks what lands there,
# builds the Debian package from the same tree and has lintian check it.
#   packaging_test.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- cmake --install into a DESTDIR"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >/dev/null
share="$work/root/usr/local/share"
for file in "$work/root/usr/local/bin/tarvok" \
            "$share/applications/tarvok.desktop" \
            "$share/applications/tarvok-watch.desktop" \
            "$share/gnome-shell/extensions/tarvok-close@tarvok/metadata.json" \
            "$share/gnome-shell/extensions/tarvok-close@tarvok/extension.js" \
            "$share/gnome-shell/extensions/tarvok-close@tarvok/tarvok-path" \
            "$share/icons/hicolor/scalable/apps/tarvok.svg" \
            "$share/icons/hicolor/48x48/apps/tarvok.png" \
            "$share/man/man1/tarvok.1.gz" \
            "$share/metainfo/tarvok.metainfo.xml" \
            "$share/doc/tarvok/copyright" \
            "$share/doc/tarvok/changelog.gz"; do
  [[ -s "$file" ]] || fail "not installed: ${file#"$work/root"}"
done
[[ -x "$work/root/usr/local/bin/tarvok" ]] || fail "tarvok is not executable"

echo "-- the launcher and the watch's hidden entry are valid desktop entries"
for entry in tarvok tarvok-watch; do
  desktop-file-validate "$share/applications/$entry.desktop" || fail "desktop-file-validate $entry"
done
grep -qx 'NoDisplay=true' "$share/applications/tarvok-watch.desktop" || fail "the watch's entry is shown"
echo "-- the GNOME Shell extension lets only the installed tarvok call it"
[[ "$(cat "$share/gnome-shell/extensions/tarvok-close@tarvok/tarvok-path")" == /usr/local/bin/tarvok ]] ||
  fail "the extension names another tarvok"

echo "-- the AppStream metadata is valid"
appstreamcli validate --no-net "$share/metainfo/tarvok.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.txt")"

echo "-- the manual page renders without warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$share/man/man1/tarvok.1.gz" \
  >"$work/man.txt" 2>"$work/man.err"
[[ ! -s "$work/man.err" ]] || fail "man page warnings: $(cat "$work/man.err")"
grep -q 'SIGKILL' "$work/man.txt" || fail "the man page did not render"
# The POSIX locale's ASCII output keeps the punctuation, in its own form.
LC_ALL=C MANWIDTH=80 man --warnings=w -l "$share/man/man1/tarvok.1.gz" >"$work/man-c.txt" 2>"$work/man.err"
[[ ! -s "$work/man.err" ]] || fail "man page warnings in the POSIX locale: $(cat "$work/man.err")"
grep -q 'with "\.\.\.", and its tooltip' "$work/man-c.txt" ||
  fail "the ellipsis is lost in the POSIX locale: $(grep -A1 'cut short' "$work/man-c.txt")"

echo "-- cpack builds the Debian package"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/tarvok_*_*.deb)
dpkg-deb -c "$deb" >"$work/contents"
grep -q ' ./usr/bin/tarvok$' "$work/contents" || fail "no bin/tarvok in the package"
grep -q ' ./usr/share/man/man1/tarvok.1.gz$' "$work/contents" || fail "no man page in the package"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends were not computed"
for field in Section Priority; do
  [[ -n "$(dpkg-deb -f "$deb" "$field")" ]] || fail "no $field in the package"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for plugin in qt6-qpa-plugins qt6-wayland "qt6-svg-plugins | libqt6svg6"; do
  [[ "$recommends" == *"$plugin"* ]] || fail "$plugin is not recommended: $recommends"
done

echo "-- lintian finds no error, no warning and no missing hardening"
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.txt")"
! grep 'hardening-' "$work/lintian.txt" || fail "lintian: the binary lacks hardening (above)"
