#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root (debootstrap) and uses it there as an engineer would:
# the configurator starts offscreen and fills the per-user program folder, the desktop entry and icons are in
# place, and the installed cfx4051-cli compiles a sample configuration into the same bytes as the build does.
# Usage: install_test.sh PACKAGE.deb BUILD_BIN_FOLDER   (as root, or with sudo; needs the Debian archive)
set -euo pipefail
deb=$(realpath "$1")
host_bin=$(realpath "$2")
source_root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/cfx4051-root.XXXXXX")
chmod 755 "$root" # it becomes /
cleanup() {
    umount -l "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root" "$root.log"
}
trap cleanup EXIT

mirror=${CFX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
echo "install test: debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { cat "$root.log"; exit 1; }
# The same archives as this machine, so the package resolves against what it was built with.
if [ -s /etc/apt/sources.list ] || ls /etc/apt/sources.list.d/*.{list,sources} >/dev/null 2>&1; then
    rm -f "$root/etc/apt/sources.list"
    cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
    cp -r /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/"
fi
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_engineer() { chroot "$root" su - engineer -c "$1"; }

cp "$deb" "$root/tmp/cfx4051.deb"
in_root apt-get -q update >/dev/null
echo "install test: apt-get install ./cfx4051.deb"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/cfx4051.deb \
    >"$root/tmp/apt.log" 2>&1 || { cat "$root/tmp/apt.log"; exit 1; }
in_root useradd -m -s /bin/sh engineer

for path in /usr/bin/cfx4051 /usr/bin/cfx4051-cli /usr/bin/cfx4051-sim /usr/lib/cfx4051/Ethernet_Update \
    /usr/lib/cfx4051/cfx4051-live.so /usr/lib/cfx4051/LANGUAGE/English.lng /usr/lib/cfx4051/LANGUAGE/Italiano.lng \
    /usr/lib/cfx4051/MASTER/SimX4051.sim /usr/share/icons/hicolor/scalable/apps/cfx4051.svg \
    /usr/share/icons/hicolor/48x48/apps/cfx4051.png; do
    [ -e "$root$path" ] || fail "not installed: $path"
done
desktop-file-validate "$root/usr/share/applications/cfx4051.desktop" || fail "desktop entry does not validate"

# The configurator keeps running offscreen and fills the engineer's program folder from the install.
set +e
as_engineer "QT_QPA_PLATFORM=offscreen timeout -s TERM 5 cfx4051" >"$root/tmp/gui.log" 2>&1
status=$?
set -e
[ "$status" -eq 124 ] || fail "cfx4051 did not keep running offscreen (status $status): $(cat "$root/tmp/gui.log")"
home="$root/home/engineer/.local/share/cfx4051"
for path in LANGUAGE/English.lng LANGUAGE/Italiano.lng LANGUAGE/English.bmp MASTER/SimX4051.sim \
    MASTER/SimX4051_B244.sim PROJECTS; do
    [ -e "$home/$path" ] || fail "per-user program folder lacks $path"
done
[ ! -e "$root/usr/lib/cfx4051/PROJECTS" ] || fail "the configurator wrote into the install folder"

# The installed companion compiles the sample configuration to the bytes the build's companion makes.
mkdir -p "$root/home/engineer/boiler-room/bin"
cp "$source_root/data/examples/boiler-room/"*.xml "$root/home/engineer/boiler-room/"
in_root chown -R engineer:engineer /home/engineer/boiler-room
as_engineer "cfx4051-cli compile boiler-room" || fail "installed cfx4051-cli compile failed"
expected=$(mktemp -d)
cp -r "$source_root/data/examples/boiler-room" "$expected/"
mkdir -p "$expected/boiler-room/bin"
"$host_bin/cfx4051-cli" compile "$expected/boiler-room"
for bank in bank.bin bank1.bin bank2.bin bank3.bin; do
    cmp -s "$expected/boiler-room/bin/$bank" "$root/home/engineer/boiler-room/bin/$bank" ||
        fail "installed compile differs in $bank"
done
rm -rf "$expected"

# The update job names the per-user firmware images.
as_engineer "cfx4051-cli job boiler-room --ip 192.168.0.50" || fail "installed cfx4051-cli job failed"
grep -q "/home/engineer/.local/share/cfx4051/MASTER/SimX4051.sim" "$home/Ethernet_Update.xml" ||
    fail "update job does not name the per-user MASTER folder"

if [ "$failures" -eq 0 ]; then echo "install test: all checks passed"; else exit 1; fi
