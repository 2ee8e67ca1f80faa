#!/usr/bin/env bash
# Runs the README's commands the way a new user runs them on a fresh Debian
# 12: in minimal Debian roots made by `mmdebstrap --variant=minbase` from
# Debian's mirror, each holding a copy of this tree as it stands, by chroot,
# as root with no other package installed than those the commands install.
#
# The commands are read out of README.md, so that the README as it is now is
# what gets run: the indented block after each marker line
# `<!-- fresh-debian: ROLE -->`, one command a line, each run by bash in the
# copy's top directory, stopping at the first that fails. In one root:
#   install               installs the tools;
#   build-and-run         gets "kwint" and a key on its standard input, and
#                         must end with status 0 and the farewell shown;
#   test                  builds and runs every test;
#   install-under-prefix  installs the build under a prefix.
# In a second root, so that the package's lines need nothing the first
# install brought:
#   package-build-deps    installs what debian/control names for the build;
#   package               builds the package and installs it, after which
#                         dpkg must hold it as installed.
#
# Needs root (for mmdebstrap, chroot and the mounts), mmdebstrap and the
# network to reach Debian's mirror. The roots are made under TMPDIR (default
# /var/tmp), every time afresh, and removed at the end, whatever happens,
# after /proc, /dev and /dev/pts (the tests' pseudo-terminals) are unmounted
# from them; with --keep they are left for a look, unmounted.
#
# Usage: tests/readme/run_readme.sh [--keep]
set -euo pipefail

keep=no
for option in "$@"; do
  case $option in
    --keep) keep=yes ;;
    *) echo "run_readme: unknown option $option" >&2; exit 2 ;;
  esac
done

fail() { echo "run_readme: $*" >&2; exit 1; }

[[ $(id -u) == 0 ]] || fail "needs root, for mmdebstrap, chroot and mount"
command -v mmdebstrap >/dev/null || fail "needs mmdebstrap (apt-get install -y mmdebstrap)"
source_dir=$(realpath "$(dirname "$0")/../..")
readme=$source_dir/README.md
marker_prefix='<!-- fresh-debian: '
roles=(install build-and-run test install-under-prefix package-build-deps package)

# The command lines of ROLE's block, printed one a line: the lines indented
# by four spaces that follow its marker, blank lines before them skipped.
block() {
  awk -v marker="$marker_prefix$1 -->" '
    $0 == marker { found++; inside = 1; started = 0; next }
    inside && /^    / { print substr($0, 5); started = 1; next }
    inside && /^[ \t]*$/ && !started { next }
    { inside = 0 }
    END { exit found == 1 ? 0 : 1 }' "$readme"
}

# Every marker must name a known role, and every role have one nonempty block.
while read -r role; do
  [[ " ${roles[*]} " == *" $role "* ]] || fail "README.md marks an unknown block: $role"
done < <(sed -n "s/^$marker_prefix\(.*\) -->\$/\1/p" "$readme")
for role in "${roles[@]}"; do
  lines=$(block "$role") || fail "README.md must mark exactly one block as $role"
  [[ -n $lines ]] || fail "README.md's $role marker is followed by no indented command"
done

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}" run_readme.XXXXXX)

# Unmounts whatever is mounted under the work directory, deepest first;
# lazily where a process left behind still holds it.
unmount_all() {
  findmnt -rn -o TARGET | awk -v top="$work/" 'index($0, top) == 1' | sort -r \
    | while read -r target; do umount "$target" 2>/dev/null || umount -l "$target"; done
}
cleanup() {
  local status=$?
  unmount_all
  if findmnt -rn -o TARGET | awk -v top="$work/" 'index($0, top) == 1' | grep -q .; then
    echo "run_readme: something is still mounted under $work; left in place" >&2
  elif [[ $keep == yes ]]; then
    echo "run_readme: the roots are kept in $work"
  else
    # Never across into a file system that is still mounted there.
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "run_readme: making a minimal Debian 12 in $work"
mmdebstrap --quiet --variant=minbase bookworm "$work/debian.tar" http://deb.debian.org/debian

# A fresh root, with a copy of the tree at /root/trevallion: its tracked
# files and any new ones not ignored, as they stand in the working tree.
make_root() {
  local root=$work/$1
  mkdir "$root"
  tar -xf "$work/debian.tar" -C "$root" --numeric-owner
  mkdir "$root/root/trevallion"
  (cd "$source_dir" && git ls-files -z -co --exclude-standard \
    | while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done \
    | tar --null -T - -c) | tar -x -C "$root/root/trevallion"
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
}

# Runs ROLE's lines in ROOT as root's login shell would, with the output in
# a log; standard input is the caller's.
run_role() {
  local root=$work/$1 role=$2 line lines log=$work/$1-$2.log
  mapfile -t lines < <(block "$role")
  for line in "${lines[@]}"; do
    echo "run_readme: [$1] $line"
    if ! chroot "$root" /usr/bin/env -i HOME=/root DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/bash -c "cd ~/trevallion && $line" >>"$log" 2>&1; then
      tail -n 80 "$log"
      fail "README.md's $role line failed on a fresh Debian: $line"
    fi
  done
}

make_root user
run_role user install </dev/null
printf 'kwint\nx' | run_role user build-and-run
for farewell in 'Exiting...' 'Press any key to continue . . .'; do
  if ! grep -qF "$farewell" "$work/user-build-and-run.log"; then
    tail -n 20 "$work/user-build-and-run.log"
    fail "the program did not write \"$farewell\" after kwint"
  fi
done
run_role user test </dev/null
sed -n '/tests passed/,$p' "$work/user-test.log"
run_role user install-under-prefix </dev/null

make_root package
run_role package package-build-deps </dev/null
run_role package package </dev/null
grep -E 'tests passed|\(Skipped\)' "$work/package-package.log" || true
# shellcheck disable=SC2016 # ${Status} is dpkg-query's field, not the shell's.
status=$(chroot "$work/package" dpkg-query -W -f '${Status}' trevallion 2>&1) || true
[[ $status == 'install ok installed' ]] || fail "after the package lines, dpkg says of trevallion: $status"
echo "run_readme: every command README.md marks ran on a fresh Debian 12"
