#!/usr/bin/env bash
# Scripted sessions under valgrind's memcheck: no memory error and no block
# left allocated at exit, whichever way the program ends. Valgrind's own
# status for a finding (99) is one that the program never leaves. The piped
# sessions need no terminal and run without tmux; the session on a terminal
# needs tmux and is left out where it is missing. Skipped (status 77) only
# where valgrind is missing or cannot run a program at all (valgrind under
# qemu-user on armhf ends in the dynamic loader with SIGSEGV), when none of
# them can run.
E2E_TMUX_OPTIONAL=1
. "$(dirname "$0")/lib.sh"
E2E_FAULTY_PROGRAM=${E2E_FAULTY_PROGRAM:?path of the faulty test build}
VALGRIND=${VALGRIND:-valgrind}
FOUND=99

if ! command -v "$VALGRIND" >/dev/null; then
  echo "skipped: valgrind is missing (Debian package valgrind)"
  exit 77
fi
status=0
("$VALGRIND" -q --log-file=/dev/null true) 2>/dev/null || status=$?
if [ "$status" -gt 128 ]; then
  echo "skipped: valgrind cannot run a program here: 'valgrind true' ended by signal $((status - 128)) (under an emulator?)"
  exit 77
fi

memcheck() {
  "$VALGRIND" -q --error-exitcode=$FOUND --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --log-file="$E2E_DIR/memcheck.%p.log" "$@"
}

expect_no_findings() {
  local log
  for log in "$E2E_DIR"/memcheck.*.log; do
    [ -s "$log" ] && { e2e_fail "$1: memcheck reported"; cat "$log" >&2; }
    rm -f "$log"
  done
}

# The menu lines of the session. The game's steps join here once there is a
# game: choice 1, moves, turns and F1 back to the menu.
session='2\nabc\n\n256\n +2\n0x3\n'

# Piped: every menu line, then choice 3; and input that just ends.
printf "$session" | memcheck "$E2E_PROGRAM" > /dev/null
e2e_expect_eq "piped session: exit status" "0" "$?"
expect_no_findings "piped session"
printf '2\n' | memcheck "$E2E_PROGRAM" > /dev/null
e2e_expect_eq "end of input: exit status" "0" "$?"
expect_no_findings "end of input"

# The uncaught failure, left through the report.
printf '1\n' | memcheck "$E2E_FAULTY_PROGRAM" > /dev/null
e2e_expect_eq "uncaught failure: exit status" "217" "$?"
expect_no_findings "uncaught failure"

# On a terminal: raw keyboard, echo, editing, escape sequences.
if [ "$E2E_HAVE_TMUX" = yes ]; then
  cat > "$E2E_DIR/memcheck.sh" <<SCRIPT
#!/bin/sh
exec '$VALGRIND' -q --error-exitcode=$FOUND --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --log-file='$E2E_DIR/memcheck.%p.log' '$E2E_PROGRAM'
SCRIPT
  chmod +x "$E2E_DIR/memcheck.sh"
  E2E_PROGRAM="$E2E_DIR/memcheck.sh"
  e2e_start 80 24
  e2e_wait_for " F2 - Quit" 30
  e2e_keys 2 Enter
  e2e_wait_row 12 "" 30
  e2e_keys x BSpace Left F1 Escape a b c Enter
  e2e_wait_row 12 "" 30
  # A game: moves, turns and F1 back to the menu; then a second game left
  # with F2.
  e2e_keys 1 Enter
  e2e_wait_for "Next Block:" 30
  e2e_keys Left Up Right Right Up Down x Escape
  sleep 3
  e2e_keys F1
  e2e_wait_for " F2 - Quit" 30
  e2e_keys 1 Enter
  e2e_wait_for "Next Block:" 30
  e2e_keys Up Left
  sleep 2
  e2e_keys F2
  e2e_expect_eq "terminal session: exit status" "0" "$(e2e_wait_exit 30)"
  e2e_expect_settings_restored
  expect_no_findings "terminal session"
else
  echo "not run: the session on a terminal, which needs tmux (Debian package tmux)"
fi

e2e_finish
