#!/usr/bin/env bash
# Takes the README's pictures: runs the program in a real xterm of 36 x 24
# cells (wide enough for the menu) on a virtual X display and writes PNGs of the menu and of a game in
# progress to docs/menu.png and docs/game.png.
#   tools/take-pictures.sh [PROGRAM]
# PROGRAM defaults to build/release/dropwright, built with the release
# workflow when it is missing. Needs the Debian packages xvfb, xterm,
# xdotool, imagemagick (import) and fonts-dejavu-core. The game's blocks
# come at random, so each run gives another game picture. Takes about a
# minute: the game is played at its own pace.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb xterm xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

program=${1:-build/release/dropwright}
if [ ! -x "$program" ]; then
  [ $# -eq 0 ] || { echo "no program at $program" >&2; exit 1; }
  cmake --workflow --preset release >/dev/null
fi
program=$(realpath "$program")
mkdir -p docs

work=$(mktemp -d)
xvfb_pid=
xterm_pid=
cleanup() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# Light grey on black, as the program draws; the font of fonts-dejavu-core.
xterm -geometry 36x24 -fa "DejaVu Sans Mono" -fs 13 -bg black -fg grey90 -b 0 -bw 0 \
  -title dropwright -xrm 'XTerm*cursorBlink: false' -e "$program" &
xterm_pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$xterm_pid" | head -n 1)
xdotool windowmove "$window" 0 0
# No window manager: the pointer over the window gives it the keyboard.
xdotool mousemove --window "$window" 10 10
xdotool windowfocus "$window"
sleep 1

import -window "$window" docs/menu.png

# A game: four blocks, each steered to another place as it appears (a block
# takes about 14 s to land at level 0), then a picture while the fifth falls.
xdotool key 1 Return
sleep 0.5
for moves in "Left Left Left Left" "Right Right Right Right" "Up Left" "Up Up Right Right"; do
  # shellcheck disable=SC2086 # each word is one key
  xdotool key --delay 60 $moves
  sleep 14
done
sleep 2
import -window "$window" docs/game.png

xdotool key F2
for _ in $(seq 40); do
  kill -0 "$xterm_pid" 2>/dev/null || break
  sleep 0.05
done
echo "wrote docs/menu.png and docs/game.png"
