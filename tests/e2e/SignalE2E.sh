#!/usr/bin/env bash
# A signal sent from outside while the menu waits: the terminal settings
# found at start come back, and the program still dies by that signal, so
# the shell reports 128 + its number. The screen and the hidden cursor stay.
. "$(dirname "$0")/lib.sh"

# Each signal arrives while the menu waits in its line input. Once there is
# a game, the same loop is to run with choice 1 typed first, so that the
# signal lands while the main loop spins.

for name in TERM HUP INT QUIT; do
  e2e_start 80 24
  e2e_wait_for " F2 - Quit" || continue
  [ "$(e2e_pane_settings)" != "$(e2e_settings_before)" ] || e2e_fail "SIG$name: the keyboard was not raw"
  pid=$(e2e_pid)
  kill -s "$name" "$pid" || e2e_fail "SIG$name: could not signal pid $pid"
  e2e_expect_eq "SIG$name: exit status" "$((128 + $(kill -l "$name")))" "$(e2e_wait_exit)"
  e2e_expect_settings_restored
  e2e_expect_eq "SIG$name: menu still shown" "Welcome to Dropwright!" "$(e2e_row 1 | sed 's/ *$//')"
  e2e_expect_eq "SIG$name: cursor still hidden" "0" "$(e2e_tmux display -p '#{cursor_flag}')"
done

e2e_finish
