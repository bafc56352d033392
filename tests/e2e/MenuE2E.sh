#!/usr/bin/env bash
# The menu on a real 80 x 24 terminal: shown, shown again on choice 2 and on
# input that is no choice, left with status 0 on choice 3 and at the end of
# input, the terminal settings restored each time; shown again after a
# resize and after a stop and a continue with no descriptor to spare.
. "$(dirname "$0")/lib.sh"

menu_rows=(
  "Welcome to Dropwright!"
  "What do you want to do?"
  "1) Play"
  "2) Menu again (whatever for)"
  "3) Quit"
  ""
  "Ingame controls:"
  " Left and Right - Moving block"
  " Up - Rotating the block"
  " F1 - Back to menu"
  " F2 - Quit"
)

# The menu comes in several writes and then waits for a line: its rows are
# read once the screen holds still.
expect_menu() {
  local pairs=() i
  for i in "${!menu_rows[@]}"; do pairs+=($((i + 1)) "${menu_rows[$i]}"); done
  e2e_expect_still_rows "menu" "${pairs[@]}"
}

e2e_start 80 24
e2e_wait_for " F2 - Quit"
expect_menu

# Choice 2: the menu again, the typed line gone.
e2e_keys 2
e2e_wait_row 12 "2"
e2e_keys Enter
e2e_wait_row 12 ""
expect_menu

# Input that is no choice: the menu again.
e2e_keys "abc"
e2e_wait_row 12 "abc"
e2e_keys Enter
e2e_wait_row 12 ""
expect_menu
# Signal keys reach the program as characters and end nothing. The
# control characters make a blank line: the menu still waits, and the next
# line is echoed one row down, which shows them read; and the program still
# runs after them. Backspace erases.
e2e_keys C-c C-z 'C-\' Enter
e2e_keys 7
e2e_wait_row 13 "7"
e2e_expect_eq "still running after Ctrl+C" "running" "$(e2e_wait_exit 0)"
e2e_keys BSpace 3
e2e_wait_row 13 "3"
e2e_keys Enter
e2e_expect_eq "exit status after choice 3" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored
expect_menu

# With few descriptors, one to spare (4) or none (3: the terminal's three),
# the menu is shown again after a resize and after a stop and a continue:
# its wait needs no descriptor of its own. The loader needs one to start
# the program, so it starts under ulimit -n 4, and prlimit lowers the limit
# to 3 once the menu shows. It runs under a shell with job control, where a
# stop is not discarded as in e2e_start's pane (an orphaned process group).
# The screen is made blank before each disturbance, so that only a repaint
# brings the menu back: by a reset of the pane (send-keys -R) before the
# resize, by the shell's clear while the program is stopped.
for files in 4 3; do
  e2e_shell 80 24
  e2e_keys "$(e2e_run_line "-n 4")" Enter
  pid=$(e2e_pid) || { e2e_fail "$files descriptors: no pid"; continue; }
  e2e_wait_for " F2 - Quit" || continue
  if [ "$files" = 3 ]; then
    if ! command -v prlimit >/dev/null; then
      echo "not run: 3 descriptors, which needs prlimit (Debian package util-linux)"
      continue
    fi
    prlimit --pid "$pid" --nofile=3 || { e2e_fail "3 descriptors: prlimit failed"; continue; }
  fi
  e2e_tmux send-keys -R
  e2e_until 5 e2e_row_is 1 "" || e2e_fail "$files descriptors: the pane was not reset"
  e2e_tmux resize-window -x 60 -y 20
  e2e_wait_rows "$files descriptors, after a resize to 60 x 20: the menu" 10 \
    1 "Welcome to Dropwright!" 11 " F2 - Quit" 12 ""
  e2e_signal TSTP "$pid"
  e2e_until 5 e2e_stopped "$pid" || e2e_fail "$files descriptors: SIGTSTP did not stop the program"
  e2e_keys clear Enter
  e2e_until 5 e2e_row_is 1 '$' || e2e_fail "$files descriptors: the shell did not clear the screen"
  e2e_keys fg Enter
  e2e_wait_rows "$files descriptors, after a stop and fg: the menu" 10 \
    1 "Welcome to Dropwright!" 11 " F2 - Quit" 12 ""
  e2e_keys 3 Enter
  e2e_gone "$pid" || { e2e_fail "$files descriptors: choice 3 did not end the program"; e2e_signal KILL "$pid"; }
done

# End of input: the program ends with status 0 instead of waiting.
e2e_start 80 24 "printf '2\n'"
e2e_expect_eq "exit status at end of input" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
