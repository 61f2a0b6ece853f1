#!/usr/bin/env bash
# Runs the test command as a new user's first run would: in a fresh minimal
# Debian 12 root made with debootstrap, on the committed tree (HEAD), in a
# private mount namespace, with no stdin: first as an ordinary user with
# sudo that asks no password (setup.sh installs through it; tests that need
# root skip and say why), then as root with CI=true, where nothing may
# skip. The root is removed afterwards. Needs root and debootstrap; the mirror is the one this
# machine's apt uses. Takes a few minutes; the whole output goes to a log.
#   scripts/fresh-check.sh            (log: build/fresh-check.log)
#   FRESH_CHECK_KEEP=1 scripts/fresh-check.sh   keeps the root for a look
set -euo pipefail
cd "$(dirname "$0")/.."

[[ $(id -u) -eq 0 ]] || { echo "fresh-check: needs root (debootstrap, chroot, unshare)" >&2; exit 2; }
command -v debootstrap >/dev/null ||
  { echo "fresh-check: needs debootstrap: apt-get install debootstrap" >&2; exit 2; }

mkdir -p build
log="$PWD/build/fresh-check.log"
: >"$log"
started=$SECONDS
say() { echo "fresh-check: $*"; }
fail() {
  say "FAIL: $* ($(((SECONDS - started) / 60)) min); the last lines of $log:"
  tail -n 25 "$log" | sed 's/^/  | /'
  exit 1
}

# The first URI of an enabled deb source for a suite in this machine's apt
# sources, one-line (.list) or deb822 (.sources).
apt_uri() {
  local suite=$1
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v suite="$suite" '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) print $i
      }'
    for file in /etc/apt/sources.list.d/*.sources; do
      [[ -r "$file" ]] || continue
      awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" } {
        delete field
        for (n = 1; n <= NF; n++) {
          if ($n ~ /^[ \t]*#/ || $n !~ /:/) continue
          key = tolower($n); sub(/:.*/, "", key)
          value = $n; sub(/^[^:]*:[ \t]*/, "", value)
          field[key] = value
        }
        if (tolower(field["enabled"]) == "no") next
        if ((" " field["types"] " ") !~ / deb / || (" " field["suites"] " ") !~ (" " suite " ")) next
        split(field["uris"], uri, /[ \t]+/)
        print uri[1]
      }' "$file"
    done
  } | head -n 1
}

mirror=$(apt_uri bookworm)
[[ -n "$mirror" ]] || fail "no bookworm source in this machine's apt sources"

root=$(mktemp -d /var/tmp/tarvok-fresh.XXXXXX)
chmod 755 "$root"  # it becomes /, which every user must be able to enter
# Whatever the tests leave running in the private namespace goes before the
# root does. The mounts live only in that namespace, so removing the root
# from here never reaches the host's /dev, /proc or /sys.
namespace_file="$root.mnt"
remove_root() {
  local proc namespace
  namespace=$(cat "$namespace_file" 2>/dev/null || true)
  if [[ -n "$namespace" ]]; then
    for proc in /proc/[0-9]*; do
      if [[ "$(readlink "$proc/ns/mnt" 2>/dev/null)" == "$namespace" ]]; then
        kill -9 "${proc#/proc/}" 2>/dev/null || true
      fi
    done
  fi
  rm -f "$namespace_file"
  if [[ -n "${FRESH_CHECK_KEEP:-}" ]]; then
    say "kept the root: $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap remove_root EXIT

say "making a minimal Debian 12 root in $root"
include=(--include=sudo)
[[ "$mirror" == https:* ]] && include=(--include=sudo,ca-certificates)
timeout 1800 debootstrap --variant=minbase "${include[@]}" bookworm "$root" "$mirror" >>"$log" 2>&1 ||
  fail "debootstrap did not finish"
for suite in bookworm bookworm-updates bookworm-security; do
  uri=$(apt_uri "$suite")
  [[ -z "$uri" ]] || echo "deb $uri $suite main"
done >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mkdir -p "$root/root/tarvok"
git archive HEAD | tar -x -C "$root/root/tarvok"
chroot "$root" useradd -m -s /bin/bash newcomer >>"$log" 2>&1 || fail "no ordinary user could be made"
echo 'newcomer ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/newcomer"
chmod 440 "$root/etc/sudoers.d/newcomer"
mkdir -p "$root/home/newcomer/tarvok"
git archive HEAD | tar -x -C "$root/home/newcomer/tarvok"
chroot "$root" chown -R newcomer: /home/newcomer/tarvok

say "running scripts/test.sh there on $(git rev-parse --short HEAD)"
[[ -z "$(git status --porcelain --untracked-files=no)" ]] ||
  say "note: changes not committed are not part of the check"
# The fresh root becomes the private namespace's own root (pivot_root, not
# chroot, so that the tests may make user and PID namespaces there); its
# mounts stay in that namespace and go with it.
timeout --kill-after=30 3600 unshare -m -- bash -euc '
  root=$1
  readlink /proc/self/ns/mnt >"$2"
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mkdir "$root/.host"
  cd "$root"
  pivot_root . .host
  umount -l /.host
  rmdir /.host
  path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  echo "=== as an ordinary user"
  runuser -u newcomer -- /usr/bin/env -i HOME=/home/newcomer PATH="$path" \
    /bin/bash -c "cd ~/tarvok && scripts/test.sh" || { echo "=== failed as an ordinary user"; exit 1; }
  echo "=== as root"
  exec /usr/bin/env -i HOME=/root CI=true PATH="$path" /bin/bash -c "cd /root/tarvok && scripts/test.sh"
' fresh-check "$root" "$namespace_file" </dev/null >>"$log" 2>&1 || fail "scripts/test.sh failed in the fresh root"

[[ $(grep -Ec '^Done [0-9]+ runs in ' "$log") -eq 2 ]] || fail "the fuzzer did not run both times"
as_root=$(sed -n '/^=== as root$/,$p' "$log")
! grep -Eq '\*\*\*Skipped|\*\*\*Not Run' <<<"$as_root" ||
  fail "a test was skipped as root: $(grep -Em1 '\*\*\*Skipped|\*\*\*Not Run' <<<"$as_root")"
say "PASS: scripts/test.sh passed in a fresh Debian 12 root as an ordinary user and as root," \
  "fuzzer included ($(((SECONDS - started) / 60)) min); log: $log"
say "skipped as an ordinary user:"
sed -n '/^=== as an ordinary user$/,/^=== as root$/p' "$log" | sed -n '/^Skipped tests/,/^[^ ]/p' |
  grep '^  ' || echo "  nothing"
