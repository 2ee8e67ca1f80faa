#!/usr/bin/env bash
# Fetches Debian's kernel once into OUT_DIR: OUT_DIR/vmlinuz, and the
# package's whole tree in OUT_DIR/kernel (its modules, with modules.dep).
#
# Usage: tests/console/fetch_kernel.sh OUT_DIR
set -euo pipefail

out=$(realpath -m "$1")
[[ -f $out/vmlinuz && -d $out/kernel ]] && exit 0
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[[ -n $image ]] || { echo "fetch_kernel: no kernel package found (apt-get update?)" >&2; exit 1; }
(cd "$work" && apt-get download "$image" >/dev/null 2>&1)
rm -rf "$out/kernel"
dpkg-deb -x "$work"/linux-image-*.deb "$out/kernel"
version=$(ls "$out/kernel/lib/modules")
/sbin/depmod -b "$out/kernel" "$version"
cp "$out"/kernel/boot/vmlinuz-* "$out/vmlinuz"
