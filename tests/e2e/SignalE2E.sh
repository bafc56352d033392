#!/usr/bin/env bash
# A signal sent from outside, while the menu waits and while a game runs:
# the terminal settings found at start come back, and the program still
# dies by that signal, so the shell reports 128 + its number. The screen
# and the hidden cursor stay.
. "$(dirname "$0")/lib.sh"

# Each signal arrives once while the menu waits in its line input, and once
# in a game, while the main loop spins.
for where in menu game; do
for name in TERM HUP INT QUIT; do
  e2e_start 80 24
  e2e_wait_for " F2 - Quit" || continue
  screen_text="Welcome to Dropwright!"
  if [ "$where" = game ]; then
    e2e_keys 1 Enter
    e2e_wait_for "Next Block:" || continue
    # The signal may come in the middle of a frame, which draws the top
    # border first and the status line last; the shell's own word on the
    # signal ("Terminated") may follow the frame's last line and scroll the
    # border off. Either of the two stays.
    screen_text="Next Block:|^\+-{10}\+ *$"
  fi
  [ "$(e2e_pane_settings)" != "$(e2e_settings_before)" ] || e2e_fail "SIG$name: the keyboard was not raw"
  pid=$(e2e_pid)
  e2e_signal "$name" "$pid" || { e2e_fail "SIG$name: could not signal pid $pid"; continue; }
  e2e_expect_eq "SIG$name in the $where: exit status" "$((128 + $(kill -l "$name")))" "$(e2e_wait_exit)"
  e2e_expect_settings_restored
  screen=$(e2e_screen)
  grep -qE -- "$screen_text" <<<"$screen" ||
    e2e_fail "SIG$name in the $where: screen not left as it was: wanted /$screen_text/ on it, got:
$(sed 's/ *$//' <<<"$screen" | grep -v '^$')"
  e2e_expect_eq "SIG$name in the $where: cursor still hidden" "0" "$(e2e_tmux display -p '#{cursor_flag}')"
done
done

e2e_finish
