#!/usr/bin/env bash
# Proves the README's set-up on a machine that has never seen the project: a
# new Debian 12 (minbase) root, the committed tree and the shared folder
# copied in, then both README commands run in it as root.
#   scripts/fresh-machine.sh [--keep] [--shared DIR] [WORKDIR]
# WORKDIR (default: a new folder under /var/tmp) receives the root; it is
# removed afterwards unless --keep is given. The shared folder (the camera
# files and the crafted ones the tests read) defaults to ../shared beside the
# checkout. Needs root and debootstrap. Exit status: that of the first
# command that failed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keep=false
shared=$top/../shared
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=true; shift ;;
    --shared) shared=$2; shift 2 ;;
    -*) echo "usage: $0 [--keep] [--shared DIR] [WORKDIR]" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "$0: must run as root" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: debootstrap is not installed" >&2; exit 2; }
root=${1:-$(mktemp -d /var/tmp/kalvoren-fresh.XXXXXX)}
mkdir -p "$root"

# The mirror this machine's apt uses, so that the new root sees the same
# archive.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if ! $keep; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT

if [ ! -x "$root/bin/bash" ]; then
  echo "== debootstrap bookworm ($mirror) into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
  rm -f "$root.debootstrap.log"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this machine reaches the package registries through its own
# certificate authority, the new root needs the same files and variables
# (npm fails with a self-signed chain otherwise).
passenv=()
for v in SSL_CERT_FILE SSL_CERT_DIR NODE_EXTRA_CA_CERTS http_proxy https_proxy no_proxy; do
  val=${!v:-}
  [ -n "$val" ] || continue
  case "$v" in
    *proxy) ;;
    *) [ -e "$val" ] || continue
       mkdir -p "$root$(dirname "$val")"
       cp -aL "$val" "$root$(dirname "$val")/" ;;
  esac
  passenv+=("$v=$val")
done

# The committed tree only: what a clean clone holds, nothing built here.
echo "== copying the committed tree and the shared folder"
rm -rf "$root/src"
mkdir -p "$root/src/kalvoren"
git -C "$top" archive --format=tar HEAD | tar -x -C "$root/src/kalvoren"
if [ -d "$shared" ]; then cp -a "$shared" "$root/src/shared"; fi

for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  mount --bind "/$m" "$root/$m"
  mounted+=("$root/$m")
done
mkdir -p "$root/dev/shm"
mount -t tmpfs tmpfs "$root/dev/shm"
mounted+=("$root/dev/shm")

run() {
  echo "== in the fresh root: $*"
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    "${passenv[@]}" bash -lc "cd /src/kalvoren && $*"
}
start=$(date +%s)
run scripts/run.sh report
run scripts/run.sh test
echo "== both set-up commands passed on a fresh Debian 12 in $(($(date +%s) - start)) s"
