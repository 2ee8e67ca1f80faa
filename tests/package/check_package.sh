#!/usr/bin/env bash
# Checks what a user installs: the layout `cmake --install` makes, the
# manual page's macros, and the Debian package that dpkg-buildpackage makes
# from a copy of the source tree: its fields and files, and lintian's word
# on it. With --dpkg-install (as root, on a machine that may be changed),
# also installs the package, runs the installed program, reads its manual
# page, checks its systemd units with systemd's own analysers and that it is
# not enabled, then removes the package again. With --autopkgtest, also
# runs the package's autopkgtests against it on this machine.
#
# Usage: tests/package/check_package.sh BUILD_DIR [--dpkg-install] [--autopkgtest]
set -euo pipefail

build=$(realpath "$1")
shift
dpkg_install=no autopkgtest=no
for option in "$@"; do
  case $option in
    --dpkg-install) dpkg_install=yes ;;
    --autopkgtest) autopkgtest=yes ;;
    *) echo "check_package: unknown option $option" >&2; exit 2 ;;
  esac
done
source_dir=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_package: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ $changelog_version == "$version" ]] \
  || fail "debian/changelog says $changelog_version, CMakeLists.txt $version"
arch=$(dpkg --print-architecture)

# The manual pages: no warnings from mandoc's linter.
lint=$(mandoc -T lint -W warning "$source_dir/doc/trevallion.6" "$source_dir/doc/trevallion-shell.6" 2>&1) || true
[[ -z $lint ]] || fail "the manual page does not lint clean:"$'\n'"$lint"

# cmake --install: the program, its page and its units where a Unix user
# looks, the units starting the program installed beside them.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
( cd "$scratch/prefix" && find . -type f | sort ) > "$scratch/installed"
printf '%s\n' ./bin/trevallion ./bin/trevallion-shell ./lib/systemd/system/trevallion-serial@.service \
  ./lib/systemd/system/trevallion@.service ./share/man/man6/trevallion-shell.6 \
  ./share/man/man6/trevallion.6 > "$scratch/wanted"
diff -u "$scratch/wanted" "$scratch/installed" || fail "cmake --install put other files"
[[ -x $scratch/prefix/bin/trevallion ]] || fail "the installed program is not executable"
for unit in trevallion@.service trevallion-serial@.service; do
  grep -qx "ExecStart=$scratch/prefix/bin/trevallion" "$scratch/prefix/lib/systemd/system/$unit" \
    || fail "the installed $unit does not start the installed program"
done

# The Debian package, built from a copy of the tree as it stands.
mkdir "$scratch/source"
( cd "$source_dir" && git ls-files -co --exclude-standard | tar -T - -c ) | tar -x -C "$scratch/source"
( cd "$scratch/source" && dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1 ) \
  || { tail -50 "$scratch/build.log"; fail "dpkg-buildpackage failed"; }
grep -q '100% tests passed' "$scratch/build.log" || fail "the package build ran no passing test suite"
deb=$scratch/trevallion_${version}_${arch}.deb
changes=$scratch/trevallion_${version}_${arch}.changes
[[ -f $deb ]] || fail "dpkg-buildpackage made no $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == trevallion ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == games ]] || fail "Section is '$(field Section)'"
[[ $(field Depends) == *libc6* ]] || fail "Depends, '$(field Depends)', names no libc6"

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$scratch/packaged"
printf '%s\n' ./lib/systemd/system/trevallion-serial@.service \
  ./lib/systemd/system/trevallion@.service ./usr/games/trevallion ./usr/games/trevallion-shell \
  ./usr/share/doc/trevallion/changelog.gz ./usr/share/doc/trevallion/copyright \
  ./usr/share/lintian/overrides/trevallion ./usr/share/man/man6/trevallion-shell.6.gz \
  ./usr/share/man/man6/trevallion.6.gz > "$scratch/wanted"
diff -u "$scratch/wanted" "$scratch/packaged" || fail "the package holds other files"

# Debian's own check: no error and no warning.
lintian --fail-on error,warning "$deb" "$changes" >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian reports errors or warnings"; }

if [[ $dpkg_install == yes ]]; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r trevallion >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  output=$(printf 'root\nkwint\n' | /usr/games/trevallion) || fail "the installed program failed"
  [[ $output == *"Login incorrect."*"Exiting..."* ]] || fail "the installed program said: $output"
  # The trap account's login shell: no command, and not a shell that su
  # or chsh would let anyone choose in its place.
  refusal=$(/usr/games/trevallion-shell -c id 2>&1 </dev/null) && fail "trevallion-shell ran a command"
  [[ $refusal == "trevallion-shell: this account runs no commands" ]] \
    || fail "trevallion-shell -c id said: $refusal"
  ! grep -q trevallion /etc/shells || fail "the package put its login shell in /etc/shells"
  page=$(MANPAGER=cat MANWIDTH=80 man 6 trevallion 2>/dev/null) || fail "man trevallion failed"
  [[ $page == *"refuses every login"*"kwint"* ]] || fail "man trevallion showed: $page"

  exposures=
  for instance in trevallion@tty2.service trevallion-serial@ttyS0.service; do
    unit=/lib/systemd/system/${instance%%@*}@.service
    grep -qx 'ExecStart=/usr/games/trevallion' "$unit" || fail "$unit does not start /usr/games/trevallion"
    verify=$(systemd-analyze verify "$unit" 2>&1) || true
    [[ -z $verify ]] || fail "systemd-analyze verify: $verify"
    cp "$unit" "$scratch/$instance"
    exposure=$(systemd-analyze security --offline=yes "$scratch/$instance" 2>/dev/null \
      | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [[ -n $exposure ]] || fail "systemd-analyze security gave no exposure level for $instance"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 0.5) }' || fail "$instance's exposure is $exposure, above 0.5"
    exposures+="${exposures:+, }$exposure"
  done
  if find /etc/systemd/system -name 'trevallion*@*' | grep -q .; then fail "a unit was enabled"; fi

  if [[ $autopkgtest == yes ]]; then
    autopkgtest "$deb" "$scratch/source" -- null >"$scratch/autopkgtest.log" 2>&1 \
      || { cat "$scratch/autopkgtest.log"; fail "the autopkgtests failed"; }
    grep -E '^(pipe-session|first-screen) +PASS' "$scratch/autopkgtest.log" | sort -u | wc -l | grep -qx 2 \
      || { cat "$scratch/autopkgtest.log"; fail "not every autopkgtest passed"; }
  fi

  dpkg -r trevallion >/dev/null
  [[ ! -e /usr/games/trevallion && ! -e /lib/systemd/system/trevallion@.service
    && ! -e /lib/systemd/system/trevallion-serial@.service ]] || fail "removing the package left its files"
  trap 'rm -rf "$scratch"' EXIT
fi
echo "check_package: $(basename "$deb"), the install layout and the units are as they should be" \
  "(exposure ${exposures:-not measured})"
