#!/usr/bin/env bash
# The menu on a real 80 x 24 terminal: shown, shown again on choice 2 and on
# input that is no choice, left with status 0 on choice 3 and at the end of
# input, the terminal settings restored each time.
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

# End of input: the program ends with status 0 instead of waiting.
e2e_start 80 24 "printf '2\n'"
e2e_expect_eq "exit status at end of input" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
