#!/usr/bin/env bash
# Checks what a user installs: the layout `cmake --install` makes, the
# manual page's macros, and the Debian package's fields and files. With
# --dpkg-install (as root, on a machine that may be changed), also installs
# the package, runs the installed program and reads its manual page, then
# removes the package again.
#
# Usage: tests/package/check_package.sh BUILD_DIR [--dpkg-install]
set -euo pipefail

build=$(realpath "$1")
dpkg_install=${2:-}
source_dir=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_package: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)

# The manual page: no warnings from mandoc's linter.
lint=$(mandoc -T lint -W warning "$source_dir/doc/trevallion.6" 2>&1) || true
[[ -z $lint ]] || fail "the manual page does not lint clean:"$'\n'"$lint"

# cmake --install: the program and its page where a Unix user looks.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
( cd "$scratch/prefix" && find . -type f | sort ) > "$scratch/installed"
printf '%s\n' ./bin/trevallion ./share/man/man6/trevallion.6 > "$scratch/wanted"
diff -u "$scratch/wanted" "$scratch/installed" || fail "cmake --install put other files"
[[ -x $scratch/prefix/bin/trevallion ]] || fail "the installed program is not executable"

# The package: its name, fields and files.
( cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1 ) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$build/trevallion_${version}_${arch}.deb
[[ -f $deb ]] || fail "cpack made no $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == trevallion ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == games ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ $(field Depends) == *libc6* ]] || fail "Depends, '$(field Depends)', names no libc6"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 2 ]] || fail "the Description has no long part"
[[ $(head -n1 <<<"$description") == "A login screen that refuses every login" ]] \
  || fail "the Description's summary is '$(head -n1 <<<"$description")'"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "a Description line is over 80 columns"

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$scratch/packaged"
printf '%s\n' ./usr/bin/trevallion ./usr/share/man/man6/trevallion.6 > "$scratch/wanted"
diff -u "$scratch/wanted" "$scratch/packaged" || fail "the package holds other files"

if [[ $dpkg_install == --dpkg-install ]]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r trevallion >/dev/null || true; rm -rf "$scratch"' EXIT
  output=$(printf 'root\nkwint\n' | /usr/bin/trevallion) || fail "the installed program failed"
  [[ $output == *"Login incorrect."*"Exiting..."* ]] || fail "the installed program said: $output"
  page=$(MANPAGER=cat MANWIDTH=80 man 6 trevallion 2>/dev/null) || fail "man trevallion failed"
  [[ $page == *"refuses every login"*"kwint"* ]] || fail "man trevallion showed: $page"
fi
echo "check_package: $(basename "$deb") and the install layout are as they should be"
