#!/usr/bin/env bash
# Takes the README's pictures: runs the program in a real xterm of 36 x 24
# cells (wide enough for the menu) on a virtual X display and writes PNGs of
# the menu and of a game in progress to docs/menu.png and docs/game.png.
#   tools/take-pictures.sh [PROGRAM]
# PROGRAM defaults to build/release/dropwright, built with the release
# workflow when it is missing. Needs the Debian packages xvfb, xterm,
# xdotool, imagemagick (import, convert), fonts-dejavu-core and faketime.
#
# Every run makes the same pictures, byte for byte, so that the tree stays
# clean when nothing changed. The program runs on a clock of its own
# (libfaketime, read from a file): it stands still but when this script
# moves it on, a second at a time, so that the random seed (the clock's
# seconds at start) is always the same and each block falls one row per
# second given, however fast the machine is. The PNGs carry no time.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb xterm xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
faketime_library=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_library" ] || { echo "libfaketime is missing (Debian package faketime)" >&2; exit 1; }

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

# The program's clock: the time in this file, read at every reading.
clock="$work/clock"
now=$(date -u -d '2026-12-18 12:00:00' +%s)
set_clock() {
  date -u -d "@$now" '+%Y-%m-%d %H:%M:%S' > "$clock.new"
  mv "$clock.new" "$clock"
}
set_clock
# tick N: moves the clock on N seconds, one at a time, each given time to
# be read on its own: each second makes the falling block fall one row.
tick() {
  local i
  for ((i = 0; i < $1; i++)); do
    now=$((now + 1))
    set_clock
    sleep 0.1
  done
}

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
  -title dropwright -xrm 'XTerm*cursorBlink: false' \
  -e env LD_PRELOAD="$faketime_library" FAKETIME_TIMESTAMP_FILE="$clock" FAKETIME_NO_CACHE=1 TZ=UTC \
  "$program" &
xterm_pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$xterm_pid" | head -n 1)
xdotool windowmove "$window" 0 0
# No window manager: the pointer over the window gives it the keyboard.
xdotool mousemove --window "$window" 10 10
xdotool windowfocus "$window"

# shot FILE: a picture of the window once two in a row are the same (the
# screen has settled), without the time stamps that PNGs may carry.
shot() {
  local try
  rm -f "$work/last.png"
  for try in $(seq 50); do
    import -window "$window" "$work/shot.png"
    convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$work/this.png"
    if [ -f "$work/last.png" ] && cmp -s "$work/this.png" "$work/last.png"; then
      mv "$work/this.png" "$1"
      return
    fi
    mv "$work/this.png" "$work/last.png"
    sleep 0.2
  done
  echo "the window did not settle for $1" >&2
  exit 1
}

sleep 0.5
shot docs/menu.png

# A game: four blocks, each steered to another place as it appears and let
# fall for 20 rows (it lands, and the next one appears), then a picture
# while the fifth falls.
xdotool key 1 Return
sleep 0.5
for moves in "Left Left Left Left" "Right Right Right Right" "Up Left" "Up Up Right Right"; do
  # shellcheck disable=SC2086 # each word is one key
  xdotool key --delay 60 $moves
  sleep 0.3
  tick 20
done
tick 3
shot docs/game.png

xdotool key F2
for _ in $(seq 40); do
  kill -0 "$xterm_pid" 2>/dev/null || break
  sleep 0.05
done
echo "wrote docs/menu.png and docs/game.png"
