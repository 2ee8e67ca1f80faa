#!/usr/bin/env bash
# Makes what the virtual console test boots: Debian's kernel, and an
# initramfs with a static busybox, the program and the libraries it loads,
# the probe, and Debian's console fonts (uncompressed, for busybox's
# loadfont).
#
# Usage: tests/console/build_image.sh PROGRAM PROBE OUT_DIR
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/fetch_kernel.sh" "$out"

root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,fonts}
cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
  [[ $applet == busybox ]] || ln -sf busybox "$root/bin/$applet"
done
cp "$here/init" "$root/init"
chmod +x "$root/init"
cp "$program" "$root/trevallion"
cp "$probe" "$root/vt_probe"
# The libraries the program loads, each where the loader looks for it.
for library in $(ldd "$program" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done
for font in Lat15-Fixed16 Uni2-Fixed16; do
  gunzip -c "/usr/share/consolefonts/$font.psf.gz" >"$root/fonts/$font.psf"
done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initramfs.gz"
echo "build_image: $out/vmlinuz and $out/initramfs.gz"
