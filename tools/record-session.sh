#!/usr/bin/env bash
# Records the bytes that the program writes to its terminal in a fixed set
# of scripted sessions, so that two builds can be compared byte for byte:
#   tools/record-session.sh record PROGRAM OUTDIR
#   tools/record-session.sh compare OLD-PROGRAM NEW-PROGRAM [OUTDIR]
# record writes, for each session NAME, OUTDIR/NAME.bytes (the bytes as the
# program wrote them), OUTDIR/NAME.txt (the same for reading and diffing: a
# line per escape sequence and after each line feed; ESC as \e, a line feed
# as \n, a carriage return as \r, a backslash as \\, other control bytes
# and those above 126 as \xNN) and OUTDIR/NAME.status (the exit status).
# compare records both programs (into OUTDIR/old and OUTDIR/new, or a
# temporary folder) and says of each session "same (N bytes)" or where it
# first differs, with a diff of the escaped forms; its status is 0 only
# when every session is the same, 1 when one differs, 2 when a recording
# failed.
#
# Each session runs the program on a tmux server of its own (a private
# socket), its output copied from the terminal by pipe-pane. The library
# tests/support/RecordSession.cpp, built by the test preset (RECORD_LIBRARY
# names another build of it), is preloaded: the program's clocks stand still
# but when the session moves them on, and each step waits until the program
# has done what the step gave it (the library's counts, the program's
# /proc/PID/io and the size of the capture), never for a time. So the same
# program gives the same bytes on every run. Needs tmux, perl, od and dd.
set -euo pipefail

tree=$(cd "$(dirname "$0")/.." && pwd)
library=${RECORD_LIBRARY:-$tree/build/test/tests/librecord_session.so}
sessions=(menu game resize stop narrow short large)
# The pane's shell writes this after the program has ended: the capture is
# whole when it ends with it.
marker='[end of session]'
limit=10 # seconds that one step may take

die() {
  echo "record-session: $*" >&2
  exit 2
}

unset TMUX
work=$(mktemp -d)
socket='' runs=0
cleanup() {
  if [ -n "$socket" ]; then tmux -S "$socket" kill-server 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# A server's socket lies in the folder of this run, which goes at the end
# with the socket that the server leaves behind.
tm() { tmux -S "$socket" -f /dev/null "$@"; }

# ---- What the session reads -------------------------------------------------

# The library's part of the control file (see RecordSession.cpp): the time
# it last gave, the events so far, the passes since the last one, whether
# the program waits now, its pid.
read_control() {
  read -r -d '' seen events passes blocking pid < <(od -An -v -t d8 -j 56 -N 40 "$control") || true
}

# The bytes that the program has read and written so far.
read_io() {
  local key value
  rchar=-1 wchar=-1
  while read -r key value; do
    case $key in
      rchar:) rchar=$value ;;
      wchar:) wchar=$value ;;
    esac
  done 2>/dev/null <"/proc/$pid/io"
}

# The process state of the program (T when stopped) and its pending signals.
read_state() {
  local line stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || stat=
  stat=${stat##*) }
  state=${stat%% *}
  pending=0
  while read -r line; do
    case $line in SigPnd:* | ShdPnd:*) pending=$((pending | 16#${line##*[[:space:]]})) ;; esac
  done 2>/dev/null <"/proc/$pid/status"
}

# Whether every byte the program wrote is in the capture; SIZE, the
# capture's size, is taken before the program's count. A capture larger
# than that count holds bytes that the terminal changed or added.
all_captured() {
  [ "$wchar" -ge 0 ] || return 1 # the program has gone
  [ "$1" -le "$wchar" ] || die "$name: the terminal passed on $1 bytes where the program wrote $wchar"
  [ "$1" -eq "$wchar" ]
}

# Whether the program has read every byte typed (before the first key, at
# the start, there is nothing to read).
typed_all() {
  [ -n "$rchar0" ] || return 0
  local want=$((rchar0 + typed))
  [ "$rchar" -le "$want" ] || die "$name: the program read $((rchar - want)) bytes more than were typed"
  [ "$rchar" -eq "$want" ]
}

# Whether the program waits in the menu: it has read what was typed, an
# event came since the step, it waits without a limit now and all it wrote
# is captured.
menu_waits() {
  local size
  size=$(stat -c %s "$capture")
  read_control
  read_io
  typed_all && [ "$events" -gt "$mark" ] && [ "$blocking" -eq 1 ] && all_captured "$size"
}

# Whether a game has run the pass that saw the step (what was typed, the
# clocks' new time) and the pass after it, and all it wrote is captured.
game_passed() {
  local size
  size=$(stat -c %s "$capture")
  read_control
  read_io
  typed_all && [ "$events" -gt "$mark" ] && [ "$seen" -eq "$moved" ] && [ "$passes" -ge 2 ] &&
    all_captured "$size"
}

stopped() {
  local size
  size=$(stat -c %s "$capture")
  read_state
  read_io
  [ "$state" = T ] && all_captured "$size"
}

# delivered SIGNAL: whether the program has taken SIGNAL, so that its
# handler runs before anything else the program does, and is not stopped.
delivered() {
  local number
  number=$(kill -l "$1")
  read_state
  [ "$state" != T ] && [ $((pending & (1 << (number - 1)))) -eq 0 ]
}

started() {
  read_control
  [ "$pid" -gt 0 ]
}

ended() { [ -s "$status" ] && [ "$(tail -c ${#marker} "$capture")" = "$marker" ]; }

# until_true WHAT CONDITION...: waits until CONDITION holds; fails naming
# WHAT after $limit seconds, or when the program ends before its time.
until_true() {
  local what=$1 deadline=$((SECONDS + limit))
  shift
  until "$@"; do
    [ "$SECONDS" -le "$deadline" ] || die "$name: $what: not within ${limit}s ($(report))"
    if [ "$1" != ended ] && [ -e "$status" ]; then
      die "$name: the program ended (status $(cat "$status")) before $what"
    fi
    sleep 0.01
  done
}

# What the counts were at the last look, for a step that timed out.
report() {
  [ -z "$rchar0" ] || echo -n "read $((rchar - rchar0)) of $typed bytes typed; "
  echo "$events events, $mark before the step; waiting: $blocking; passes: $passes;" \
    "time $seen of $moved ms; wrote $wchar bytes, captured $(stat -c %s "$capture")"
}

in_menu() { until_true "the menu's wait" menu_waits; }
in_game() { until_true "a pass of the game" game_passed; }

# ---- What the session does --------------------------------------------------

mark_events() {
  read_control
  mark=$events
}

# keys BYTES: types BYTES at the program, as a terminal sends them.
keys() {
  local bytes
  read -ra bytes -d '' < <(printf '%s' "$1" | od -An -v -tx1) || true
  mark_events
  tm send-keys -H "${bytes[@]}"
  typed=$((typed + ${#bytes[@]}))
}

# clock_on MS: moves the program's clocks on MS milliseconds: the new time
# into the slot not in use, then the selector to it.
clock_on() {
  mark_events
  moved=$((moved + $1))
  slot=$((1 - slot))
  printf '%016d' "$moved" | dd of="$control" bs=16 seek=$((8 + 24 * slot)) oflag=seek_bytes conv=notrunc status=none
  printf '%d' "$slot" | dd of="$control" bs=1 conv=notrunc status=none
}

# fall N: N steps of 701 ms, each a frame and a row down for a block of
# the first level, which falls once its 700 ms have run out.
fall() {
  local i
  for ((i = 0; i < $1; i++)); do
    clock_on 701
    in_game
  done
}

# resize WIDTH HEIGHT: the terminal's new size, once the kernel has it (and
# so has sent SIGWINCH).
resize() {
  mark_events
  tm resize-window -x "$1" -y "$2"
  until_true "the size $1 x $2" size_is "$2 $1"
}

# size_is "ROWS COLUMNS": whether the terminal has that size.
size_is() { [ "$(stty size -F "$tty" 2>/dev/null)" = "$1" ]; }

# signal SIGNAL: sends SIGNAL to the program that this session started.
signal() {
  if ! [[ "$pid" =~ ^[1-9][0-9]*$ ]] || [ "$pid" -eq 1 ] || [ "$pid" -eq $$ ]; then
    die "$name: no program to signal (pid '$pid')"
  fi
  mark_events
  kill -s "$1" "$pid"
}

# start NAME WIDTH HEIGHT: a session of the program on a terminal of that
# size, captured from its first byte; returns once the menu waits.
start() {
  name=$1
  local dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  capture=$dir/capture control=$dir/control status=$dir/status
  : >"$capture"
  # The selector, two slots of 24 bytes at 0 ms, the library's 40 bytes.
  { printf '0%7s%016d%8s%016d%8s' '' 0 '' 0 ''; head -c 40 /dev/zero; } >"$control"
  # A server of its own for each session, on a socket never used before: a
  # server just told to end may hold its socket a moment longer.
  runs=$((runs + 1))
  socket=$work/tmux.$runs.sock
  tm new-session -d -x "$2" -y "$3" "sh '$work/run.sh' '$control' '$library' '$program' '$status' '$marker'"
  tm set-option -g status off >/dev/null
  tty=$(tm display -p '#{pane_tty}')
  resize "$2" "$3"
  tm pipe-pane -O "cat >> '$capture'"
  tm wait-for -S go
  pid='' rchar0='' typed=0 moved=0 slot=0 mark=-1
  until_true "the program's start" started
  in_menu
  read_io
  rchar0=$rchar
}

# finish: waits for the program's end and keeps what it wrote.
finish() {
  until_true "the end" ended
  local size
  size=$(($(stat -c %s "$capture") - ${#marker}))
  head -c "$size" "$capture" >"$out/$name.bytes"
  escape <"$out/$name.bytes" >"$out/$name.txt"
  cp "$status" "$out/$name.status"
  tm kill-server
  socket=
  echo "$name: $size bytes, exit status $(cat "$status")"
}

# The pane's shell: waits for the go, runs the program in the terminal's
# foreground in a process group of its own, as a shell with job control
# does (the system discards a stop of a group whose parents are all
# outside the session), and then notes its status and writes the marker.
cat >"$work/run.sh" <<'SCRIPT'
tmux wait-for go
perl -MPOSIX -e '
  $SIG{TTOU} = "IGNORE";
  setpgid(0, 0) && tcsetpgrp(0, getpgrp()) or die "no process group of its own: $!\n";
  $SIG{TTOU} = "DEFAULT";
  @ENV{qw(RECORD_SESSION_CONTROL LD_PRELOAD)} = splice @ARGV, 0, 2;
  exec { $ARGV[0] } @ARGV or die "cannot run $ARGV[0]: $!\n";' "$1" "$2" "$3"
echo $? > "$4"
printf '%s' "$5"
exec sleep 600
SCRIPT

# ---- The sessions -----------------------------------------------------------
# Keys as a terminal sends them in its normal modes.
enter=$'\r' left=$'\e[D' right=$'\e[C' up=$'\e[A' f1=$'\eOP' f2=$'\eOQ'

session_menu() {
  start menu 80 24
  keys "7$enter"; in_menu  # no such choice
  keys "$enter"; in_menu   # Enter alone
  keys "x$enter"; in_menu  # no number
  keys "$left"; in_menu    # a cursor key, which does nothing
  keys $'\xc3\xa9'; in_menu # a UTF-8 character, one cell of echo
  keys $'\x7f'; in_menu     # Backspace erases it
  keys $'\x7f'; in_menu     # and then nothing
  keys "2$enter"; in_menu  # the menu again
  keys "3$enter"; finish
}

session_game() {
  start game 80 24
  keys "1$enter"; in_game
  keys "$left$left"; in_game
  fall 3
  keys "$up"; in_game
  keys "$right"; in_game
  clock_on 200; in_game # a frame without a fall
  fall 22               # to the floor, the lock, the next block
  keys "$up$up"; in_game
  fall 2
  keys "$f1"; in_menu
  keys "1$enter"; in_game
  fall 2
  keys "$f2"; finish
}

# A resize shows the menu again at once; in a game, the next frame clears
# the whole screen.
session_resize() {
  start resize 80 24
  resize 40 12; in_menu
  resize 80 24; in_menu
  keys "1$enter"; in_game
  resize 40 12; until_true "SIGWINCH taken" delivered WINCH
  clock_on 200; in_game
  resize 80 24; until_true "SIGWINCH taken" delivered WINCH
  clock_on 200; in_game
  keys "$f2"; finish
}

# A stop and a continue in the menu and in a game, then SIGTERM.
session_stop() {
  start stop 80 24
  signal TSTP; until_true "the stop" stopped
  signal CONT; in_menu
  keys "1$enter"; in_game
  signal TSTP; until_true "the stop" stopped
  signal CONT; until_true "SIGCONT taken" delivered CONT
  clock_on 200; in_game
  signal TERM; finish
}

# The smallest terminal the game wants.
session_narrow() {
  start narrow 20 24
  keys "1$enter"; in_game
  keys "$right"; in_game
  fall 2
  keys "$f2"; finish
}

# Fewer rows than a frame: every frame scrolls.
session_short() {
  start short 80 12
  keys "1$enter"; in_game
  fall 2
  keys "$f1"; in_menu
  keys "3$enter"; finish
}

# A terminal of at least 70 x 70: the window from column 30.
session_large() {
  start large 100 70
  keys "1$enter"; in_game
  keys "$up"; in_game
  fall 2
  keys "$f1"; in_menu
  keys "3$enter"; finish
}

# ---- Recording and comparing ------------------------------------------------

# The escaped form of the bytes on standard input (see the top).
escape() {
  perl -0777 -pe '
    s/([\\\x00-\x09\x0b-\x1a\x1c-\x1f\x7f-\xff])/$1 eq "\\" ? "\\\\" : $1 eq "\r" ? "\\r" : sprintf("\\x%02x", ord $1)/ge;
    s/\n/\\n\n/g;
    s/(?<=[^\n])\e/\n\\e/g;
    s/\e/\\e/g;
    $_ .= "\n" if length && !/\n\z/;'
}

# The same on one line, for a few bytes of context.
escape_inline() { escape | perl -pe 's/\n//'; }

# record PROGRAM OUTDIR
record() {
  program=$(realpath "$1")
  out=$2
  { [ -x "$program" ] && [ -f "$program" ]; } || die "$1: not a program"
  [[ "$program$library$work" != *"'"* ]] || die "a path with a quote: $program"
  mkdir -p "$out"
  local session
  for session in "${sessions[@]}"; do "session_$session"; done
}

# context FILE OFFSET: the bytes around OFFSET (from 0), escaped.
context() {
  local from=$(($2 > 40 ? $2 - 40 : 0))
  tail -c +$((from + 1)) "$1" | head -c 80 | escape_inline
}

# compare OLD NEW DIR
compare() {
  echo "old: $1"
  record "$1" "$3/old"
  echo "new: $2"
  record "$2" "$3/new"
  local session old new first offset differ=0 lines
  echo
  for session in "${sessions[@]}"; do
    old=$3/old/$session new=$3/new/$session
    if cmp -s "$old.bytes" "$new.bytes" && cmp -s "$old.status" "$new.status"; then
      echo "$session: same ($(stat -c %s "$old.bytes") bytes)"
      continue
    fi
    differ=1
    if cmp -s "$old.bytes" "$new.bytes"; then
      echo "$session: the same bytes, but exit status $(cat "$old.status") (old), $(cat "$new.status") (new)"
      continue
    fi
    first=$(cmp -l "$old.bytes" "$new.bytes" 2>/dev/null | head -n 1) || true
    if [ -n "$first" ]; then
      read -r offset _ <<<"$first"
      offset=$((offset - 1))
    else # the one is the start of the other
      offset=$(stat -c %s "$old.bytes")
      [ "$offset" -le "$(stat -c %s "$new.bytes")" ] || offset=$(stat -c %s "$new.bytes")
    fi
    echo "$session: differs from byte $offset on (counted from 0; old $(stat -c %s "$old.bytes") bytes, new $(stat -c %s "$new.bytes"))"
    echo "  old: $(context "$old.bytes" "$offset")"
    echo "  new: $(context "$new.bytes" "$offset")"
    lines=$(diff -u "$old.txt" "$new.txt" | wc -l) || true
    diff -u --label "$session old" --label "$session new" "$old.txt" "$new.txt" | head -n 60 || true
    if [ "$lines" -gt 60 ]; then
      echo "  ... $((lines - 60)) lines more${kept:+ in diff -u $old.txt $new.txt}"
    fi
  done
  return "$differ"
}

usage() {
  echo "usage: $0 record PROGRAM OUTDIR" >&2
  echo "       $0 compare OLD-PROGRAM NEW-PROGRAM [OUTDIR]" >&2
  exit 2
}

for tool in tmux perl od dd; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[ -f "$library" ] || die "no library at $library; build it: cmake --preset test && cmake --build build/test --target record_session"
[ -r /proc/self/io ] || die "/proc/PID/io is missing here (the kernel's I/O accounting)"

case ${1:-} in
  record)
    [ $# -eq 3 ] || usage
    record "$2" "$3"
    ;;
  compare)
    [ $# -eq 3 ] || [ $# -eq 4 ] || usage
    kept=${4:-}
    compare "$2" "$3" "${4:-$work/compare}"
    ;;
  *) usage ;;
esac
