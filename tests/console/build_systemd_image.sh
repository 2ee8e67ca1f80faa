#!/usr/bin/env bash
# Makes the systemd test machine: a minimal Debian with systemd, udev and
# D-Bus (so that the login manager runs, as on a real system), built by
# mmdebstrap from Debian's packages (once; the root is cached in OUT_DIR),
# the program installed by `cmake --install` from BUILD_DIR, its unit
# enabled on tty2, and a control line on the first serial port; and an
# initramfs with busybox that loads the ext4 and virtio modules and
# switches to that root.
#
# DYNAMIC_PROGRAM is the program linked against the system's C++ runtime, as
# the Debian package links it (TREVALLION_STATIC_RUNTIME=OFF): it goes where
# the package puts it, /usr/games/trevallion, on a root from which that
# runtime (libstdc++.so.6, needed by nothing else there but apt) is taken
# away, so that the loader ends it with status 127 as on a system that has
# lost the library. A copy of the program that is not executable is there
# too, for the 126 of a command that cannot run it.
#
# Usage: tests/console/build_systemd_image.sh BUILD_DIR PROBE OUT_DIR DYNAMIC_PROGRAM
set -euo pipefail

build=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "$3")
dynamic=$(realpath "$4")
if ! readelf -d "$dynamic" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]'; then
  echo "build_systemd_image: $dynamic does not load libstdc++.so.6" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
"$here/fetch_kernel.sh" "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# udev makes the device units that a serial unit is bound to. The root is
# made again when this list changes.
packages=systemd,systemd-sysv,dbus,procps,udev
if [[ ! -f $out/debian-root.tar || $(cat "$out/debian-root.packages" 2>/dev/null) != "$packages" ]]; then
  mmdebstrap --quiet --variant=minbase --include="$packages" bookworm "$out/debian-root.part.tar"
  mv "$out/debian-root.part.tar" "$out/debian-root.tar"
  echo "$packages" >"$out/debian-root.packages"
fi
root=$work/root
mkdir "$root"
tar -xf "$out/debian-root.tar" -C "$root"
DESTDIR=$root cmake --install "$build" --prefix /usr/local >/dev/null
install -D -m 755 "$probe" "$root/usr/local/sbin/vt_probe"
install -D -m 755 "$dynamic" "$root/usr/games/trevallion"
install -D -m 644 "$build/trevallion" "$root/usr/local/lib/trevallion-test/not-executable"
rm "$root"/usr/lib/x86_64-linux-gnu/libstdc++.so.6*
install -D -m 755 "$here/systemd_control" "$root/usr/local/sbin/vt-control"
cat >"$root/etc/systemd/system/vt-control.service" <<'UNIT'
[Unit]
Description=The test's control line on ttyS0

[Service]
ExecStart=/usr/local/sbin/vt-control
StandardInput=tty
StandardOutput=tty
TTYPath=/dev/ttyS0

[Install]
WantedBy=multi-user.target
UNIT
echo 0123456789abcdef0123456789abcdef >"$root/etc/machine-id"
# The system's locale: systemd hands it to every service, and neither unit
# may take it over its own LANG (the console's pictures need UTF-8, which
# LC_CTYPE=C would take away).
printf 'LANG=C.UTF-8\nLC_CTYPE=C\n' >"$root/etc/locale.conf"
systemctl --root="$root" enable vt-control.service trevallion@tty2.service >/dev/null 2>&1
rm -f "$out/root.img"
mkfs.ext4 -q -F -L root -d "$root" "$out/root.img" 1G

initramfs=$work/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,modules}
cp /bin/busybox "$initramfs/bin/busybox"
for applet in $("$initramfs/bin/busybox" --list); do
  [[ $applet == busybox ]] || ln -sf busybox "$initramfs/bin/$applet"
done
install -m 755 "$here/systemd_init" "$initramfs/init"
version=$(ls "$out/kernel/lib/modules")
for module in virtio_pci virtio_blk ext4; do
  /sbin/modprobe -d "$out/kernel" -S "$version" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r path; do
  cp "$path" "$initramfs/modules/"
  basename "$path" >>"$initramfs/modules/order"
done
(cd "$initramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/systemd-initramfs.gz"
echo "build_systemd_image: $out/root.img and $out/systemd-initramfs.gz"
