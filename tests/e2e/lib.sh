# Helpers for the end-to-end tests: run the game in a private tmux server on
# a terminal of a chosen size, type at it and read the screen back.
# Each test script sources this file and calls e2e_start first. Where tmux
# is missing, or cannot open a pseudo-terminal for a pane (a build chroot
# without /dev/pts), the script ends here as skipped (status 77, which ctest
# reports as a skip), unless it set E2E_TMUX_OPTIONAL=1 before: a script
# with checks that need no terminal then runs on, finds E2E_HAVE_TMUX set to
# "no" and leaves out what needs tmux.
set -u

E2E_PROGRAM=${E2E_PROGRAM:?path of the program under test}
E2E_DIR=$(mktemp -d)
E2E_SOCKET="$E2E_DIR/tmux.sock"
E2E_RUNS=0
E2E_FAILURES=0
E2E_HAVE_TMUX=no

e2e_tmux() { tmux -S "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
  [ "$E2E_HAVE_TMUX" = yes ] && e2e_tmux kill-server 2>/dev/null
  rm -rf "$E2E_DIR"
}
# The clean-up runs however the script ends: at its end, and on SIGTERM
# (the time limit that CTest sets runs each script under timeout, which
# sends SIGTERM first) or SIGINT. Exiting from the signal's trap runs the
# EXIT trap, so the server is killed once and the status is 128 + signal.
trap e2e_cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Why the terminal tests cannot run here, or nothing when they can: a pane
# is tried on a server of its own, which is ended at once.
e2e_no_terminal() {
  local socket="$E2E_DIR/probe.sock" failure
  command -v tmux >/dev/null || { echo "tmux is missing (Debian package tmux)"; return; }
  if ! failure=$(tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 24 "sleep 60" 2>&1); then
    echo "tmux cannot open a pseudo-terminal for a pane here (${failure:-no reason given})"
    return
  fi
  tmux -S "$socket" -f /dev/null kill-server 2>/dev/null
}
E2E_NO_TERMINAL=$(e2e_no_terminal)
if [ -z "$E2E_NO_TERMINAL" ]; then
  E2E_HAVE_TMUX=yes
elif [ -z "${E2E_TMUX_OPTIONAL:-}" ]; then
  echo "skipped: $E2E_NO_TERMINAL"
  exit 77
else
  echo "without tmux: $E2E_NO_TERMINAL"
fi

# e2e_session WIDTH HEIGHT COMMAND: a tmux server of its own whose one
# pane, of that size and without a status line, runs the shell command
# COMMAND; the files that the last run left (its pid, status and settings)
# go first. Each run gets a server of its own: a server just told to end
# may still hold its socket for a moment and turn away a new session. The
# shell speaks in a known language, whatever the caller's: C, with
# LANGUAGE, which would override it for messages, unset, and no
# PROMPT_COMMAND of the caller's.
e2e_session() {
  rm -f "$E2E_DIR"/status "$E2E_DIR"/before "$E2E_DIR"/after "$E2E_DIR"/pid
  e2e_tmux kill-server 2>/dev/null
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET="$E2E_DIR/tmux.$E2E_RUNS.sock"
  e2e_tmux new-session -d -x "$1" -y "$2" "env -u LANGUAGE -u PROMPT_COMMAND LC_ALL=C $3"
  e2e_tmux set-option -g status off >/dev/null
  e2e_tmux resize-window -x "$1" -y "$2" 2>/dev/null
}

# e2e_run_line [LIMITS]: the shell command that runs the program
# (E2E_PROGRAM) and writes its pid where e2e_pid reads it: the shell that
# writes the pid execs the program, which keeps that pid. LIMITS, options
# of ulimit such as "-n 4", apply to the program alone, set after the pid
# is written.
e2e_run_line() {
  local limits=${1:+ ulimit $1;}
  echo "sh -c 'echo \$\$ > \"\$0\";$limits exec \"\$1\"' '$E2E_DIR/pid' '$E2E_PROGRAM'"
}

# e2e_start WIDTH HEIGHT [INPUT-COMMAND] [REDIRECTIONS]: starts the program
# in a pane of that size. The pane's terminal settings are saved before and
# after the run, and the program's pid and exit status are kept. An
# INPUT-COMMAND, if given, is piped into the program instead of the
# terminal; REDIRECTIONS (such as "< FILE" or "> FILE") apply to the program.
e2e_start() {
  local width=$1 height=$2 input=${3:-} redirections=${4:-}
  local run
  run="$(e2e_run_line) $redirections"
  [ -n "$input" ] && run="$input | $run"
  cat > "$E2E_DIR/run.sh" <<SCRIPT
stty -g > '$E2E_DIR/before'
ulimit -c 0
$run
echo \$? > '$E2E_DIR/status.tmp'
stty -g > '$E2E_DIR/after'
mv '$E2E_DIR/status.tmp' '$E2E_DIR/status'
sleep 600
SCRIPT
  e2e_session "$width" "$height" "sh '$E2E_DIR/run.sh'"
}

# The pid of the program that e2e_start, or the line of e2e_run_line typed
# at e2e_shell, started, once it has one; fails when none comes within 10 s.
e2e_pid() { e2e_until 10 test -s "$E2E_DIR/pid" && cat "$E2E_DIR/pid"; }

# The pane's terminal settings now, as stty -g gives them.
e2e_pane_settings() { stty -g -F "$(e2e_tmux display -p '#{pane_tty}')"; }

# The settings that the pane had before the program started.
e2e_settings_before() { cat "$E2E_DIR/before" 2>/dev/null; }

# The screen as text, one line per row.
e2e_screen() { e2e_tmux capture-pane -p; }
# The screen with colours as escape sequences.
e2e_screen_colours() { e2e_tmux capture-pane -p -e; }

# e2e_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# fails when it has not within about SECONDS.
e2e_until() {
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -ge 0 ] || return 1
    sleep 0.05
  done
}

e2e_screen_shows() { e2e_screen | grep -qF -- "$1"; }
# Row N without trailing blanks.
e2e_row_text() { e2e_row "$1" | sed 's/ *$//'; }
e2e_row_is() { [ "$(e2e_row_text "$1")" = "$2" ]; }

# e2e_wait_for TEXT [SECONDS]: waits until TEXT shows on the screen.
e2e_wait_for() {
  local text=$1 limit=${2:-10}
  e2e_until "$limit" e2e_screen_shows "$text" && return
  e2e_fail "\"$text\" did not show within ${limit}s"
  return 1
}

# e2e_wait_row N TEXT [SECONDS]: waits until row N, without trailing
# blanks, is TEXT.
e2e_wait_row() {
  local row=$1 text=$2 limit=${3:-10}
  e2e_until "$limit" e2e_row_is "$row" "$text" && return
  e2e_fail "row $row: wanted '$text', got '$(e2e_row_text "$row")'"
  return 1
}

# ---- One capture, asked several things ---------------------------------
# The program draws a frame in many writes, so two captures taken one after
# the other may show two moments, and one taken in the middle of a frame
# shows half of it. Whatever must hold together is asked of one snap.

# e2e_snap: takes one capture of the screen, colours included, and keeps it
# until the next snap.
e2e_snap() { e2e_screen_colours > "$E2E_DIR/snap"; }

# e2e_snap_row N: row N of the snap as text, without trailing blanks.
e2e_snap_row() { sed -n "${1}{s/\x1b\[[0-9;]*m//g;s/ *\$//;p}" "$E2E_DIR/snap"; }

# e2e_snap_rows_match N ERE [N ERE ...]: whether each row N of the snap,
# without trailing blanks, is wholly matched by the extended regular
# expression after it.
e2e_snap_rows_match() {
  while [ $# -ge 2 ]; do
    [[ "$(e2e_snap_row "$1")" =~ ^($2)$ ]] || return 1
    shift 2
  done
}

# e2e_rows_match N ERE [N ERE ...]: the same, of a new snap.
e2e_rows_match() { e2e_snap && e2e_snap_rows_match "$@"; }

# e2e_wait_rows WHAT SECONDS N ERE [N ERE ...]: waits until one capture
# matches every pair; otherwise a failure that names WHAT and, for each row
# that the last capture did not match, the pattern wanted and what came.
e2e_wait_rows() {
  local what=$1 limit=$2 report="" got
  shift 2
  e2e_until "$limit" e2e_rows_match "$@" && return
  while [ $# -ge 2 ]; do
    got=$(e2e_snap_row "$1")
    [[ "$got" =~ ^($2)$ ]] || report+="; row $1: wanted /$2/, got '$got'"
    shift 2
  done
  e2e_fail "$what: not within ${limit}s$report"
  return 1
}

# Whether the screen shows something and holds still: the same in two
# captures 0.3 s apart, as the menu does once drawn, whatever its text.
e2e_still() {
  local first second
  first=$(e2e_screen)
  [ -n "${first//[[:space:]]/}" ] || return 1
  sleep 0.3
  second=$(e2e_screen)
  [ "$first" = "$second" ]
}
# e2e_wait_still [SECONDS]: waits until the screen holds still (e2e_still).
# Fails, with a message, when it does not.
e2e_wait_still() {
  local limit=${1:-10}
  e2e_until "$limit" e2e_still && return
  e2e_fail "the screen did not hold still within ${limit}s"
  return 1
}

# e2e_expect_still_rows WHAT N TEXT [N TEXT ...]: waits until the screen
# holds still, then expects each row N, without trailing blanks, to be
# TEXT. A screen that has settled on other text fails at once, each row that
# differs named; fails (status 1) when any row differs.
e2e_expect_still_rows() {
  local what=$1 failures=$E2E_FAILURES
  shift
  e2e_wait_still || return 1
  while [ $# -ge 2 ]; do
    e2e_expect_eq "$what: row $1" "$2" "$(e2e_row_text "$1")"
    shift 2
  done
  [ "$E2E_FAILURES" -eq "$failures" ]
}

# ---- The game's frame ---------------------------------------------------
# A frame clears the window first and writes the second status line,
# "Next Block:" and the next kind's letter on row 24, last. A capture that
# shows that line therefore shows a whole frame, not part of one.
E2E_NEXT_BLOCK_LINE='Next Block:[IJLOSTZ]'
E2E_TOP_BORDER='\+-{10}\+'

# e2e_snap_frame LEFT: takes a snap and tells whether it shows a whole frame
# drawn from screen column LEFT.
e2e_snap_frame() { e2e_snap && e2e_snap_rows_match 24 ".{$(($1 - 1))}$E2E_NEXT_BLOCK_LINE.*"; }

# e2e_snap_field_cells LEFT WIDTH HEIGHT: the coloured cells of the field in
# the snap, as "x y" lines in field coordinates: LEFT is the screen column
# of the frame's left border, WIDTH and HEIGHT the screen's size. Needs the
# screen_cells tool in E2E_SCREEN_CELLS.
e2e_snap_field_cells() {
  "${E2E_SCREEN_CELLS:?path of the screen_cells tool}" "$2" "$3" < "$E2E_DIR/snap" | awk -v left="$1" '
    NR >= 2 && NR <= 21 {
      for (x = 0; x < 10; x++) if (substr($0, left + 1 + x, 1) != ".") print x, NR - 2
    }'
}

# The leftmost column of "x y" lines.
e2e_leftmost() { awk 'NR == 1 || $1 < m { m = $1 } END { print m }'; }

# e2e_watch_game SECONDS: captures the screen every 50 ms for SECONDS, or
# until the menu's last line shows. Sets E2E_GAME_SCREENS to the captures
# that showed the game ("Next Block:"), E2E_MISPLACED to those of them whose
# row 1 was not the top border of a frame from column 1, and E2E_MENU_SHOWN
# to yes or no. Bounded by time (in microseconds), not by a count of
# captures, which a busy machine stretches.
e2e_watch_game() {
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000)) screen
  E2E_GAME_SCREENS=0 E2E_MISPLACED=0 E2E_MENU_SHOWN=no
  while [ "${EPOCHREALTIME//[!0-9]/}" -lt "$deadline" ]; do
    screen=$(e2e_screen)
    if grep -qF " F2 - Quit" <<<"$screen"; then
      E2E_MENU_SHOWN=yes
      return
    fi
    if grep -qF "Next Block:" <<<"$screen"; then
      E2E_GAME_SCREENS=$((E2E_GAME_SCREENS + 1))
      [[ "$(sed -n '1s/ *$//p' <<<"$screen")" =~ ^($E2E_TOP_BORDER)$ ]] || E2E_MISPLACED=$((E2E_MISPLACED + 1))
    fi
    sleep 0.05
  done
}

# e2e_wait_exit [SECONDS]: waits for the program to end; prints its status.
e2e_wait_exit() {
  if ! e2e_until "${1:-10}" test -f "$E2E_DIR/status"; then
    echo "running"
    return 1
  fi
  cat "$E2E_DIR/status"
}

e2e_keys() { e2e_tmux send-keys "$@"; }

e2e_fail() {
  echo "FAIL: $*" >&2
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

# e2e_expect_eq WHAT WANT GOT
e2e_expect_eq() {
  [ "$2" = "$3" ] || e2e_fail "$1: wanted '$2', got '$3'"
}

# The terminal settings after the program are those from before it.
e2e_expect_settings_restored() {
  local before after
  before=$(cat "$E2E_DIR/before" 2>/dev/null)
  after=$(cat "$E2E_DIR/after" 2>/dev/null)
  [ -n "$before" ] && [ "$before" = "$after" ] || e2e_fail "terminal settings not restored: '$before' vs '$after'"
}

# e2e_row N: row N (from 1) of the screen.
e2e_row() { e2e_screen | sed -n "${1}p"; }

e2e_finish() {
  if [ "$E2E_FAILURES" -eq 0 ]; then
    echo "passed"
    exit 0
  fi
  echo "$E2E_FAILURES failure(s)"
  [ "$E2E_HAVE_TMUX" = yes ] && [ "$E2E_RUNS" -gt 0 ] && e2e_screen >&2
  exit 1
}

# e2e_shell WIDTH HEIGHT: an interactive shell with job control, its prompt
# "$ ", in a pane of that size (e2e_session), for commands typed with
# e2e_keys.
e2e_shell() {
  e2e_session "$1" "$2" "PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"
  e2e_until 10 e2e_row_is 1 '$' || e2e_fail "the shell gave no prompt"
}

# e2e_state PID: the state of process PID as /proc/PID/stat gives it (R,
# S, T for stopped, Z for a zombie, ...); nothing once it is gone. The state
# is read after the name's closing parenthesis, since a name may hold
# blanks.
e2e_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}
# e2e_stopped PID: whether process PID is stopped.
e2e_stopped() { [ "$(e2e_state "$1")" = T ]; }
# e2e_ended PID: whether process PID has ended: gone, or a zombie that its
# parent (an interactive shell, say) has not reaped yet.
e2e_ended() { [ ! -e "/proc/$1" ] || [ "$(e2e_state "$1")" = Z ]; }
# e2e_gone PID [SECONDS]: waits until process PID has ended (e2e_ended).
e2e_gone() { e2e_until "${2:-5}" e2e_ended "$1"; }

# e2e_signal SIGNAL PID: sends SIGNAL to PID, a program that this script
# started (its pid read from the file that e2e_start, or the script, had it
# write). Anything but a number above 1 that is not this shell is refused,
# as a failure: kill takes 0 and negative numbers for process groups, -1
# for every process it may signal.
e2e_signal() {
  if ! [[ "$2" =~ ^[1-9][0-9]*$ ]] || [ "$2" -eq 1 ] || [ "$2" -eq $$ ]; then
    e2e_fail "SIG$1: no program to signal (pid '$2')"
    return 1
  fi
  kill -s "$1" "$2"
}
