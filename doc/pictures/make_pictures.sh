#!/usr/bin/env bash
# Takes the README's pictures of the built program in a real terminal
# emulator: xterm on a virtual X display, keys typed with xdotool, the
# window captured with ImageMagick's import. Keys are sent to the window as
# events, which xterm takes when told to (allowSendEvents).
#
# Needs: apt-get install -y xvfb xterm xdotool x11-utils imagemagick fonts-dejavu-core
# Usage: doc/pictures/make_pictures.sh [PROGRAM] [OUT_DIR]
set -euo pipefail

program=$(realpath "${1:-build/trevallion}")
out=$(realpath -m "${2:-$(dirname "$0")}")
mkdir -p "$out"
display=:73
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

LANG=C.UTF-8 xterm -name trevallion-pictures -geometry 80x24+0+0 -fa 'DejaVu Sans Mono' -fs 11 \
  -bg black -fg grey80 -xrm 'XTerm*allowSendEvents: true' -e "$program" &
xterm_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^trevallion' 2>/dev/null | head -n1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "make_pictures: no xterm window" >&2; exit 1; }
sleep 1
shoot() { import -window "$window" "$out/$1.png"; }
type_line() { xdotool type --window "$window" --delay 30 "$1"; xdotool key --window "$window" Return; }

shoot first-screen
type_line root
sleep 1
# The second failed login's burst lasts about a second: caught in mid-rush.
type_line guest
sleep 0.45
shoot burst
sleep 1.5
shoot refused-screen
type_line kwint
sleep 0.5
xdotool key --window "$window" q 2>/dev/null || true  # the window may close at once
wait "$xterm_pid" || true
echo "make_pictures: $out/first-screen.png, burst.png, refused-screen.png"
