#!/usr/bin/env bash
# The screen whatever the terminal held or did before: a size change in a
# game leaves no stale cells, a scroll region or origin mode left by an
# earlier program hides nothing, and the smallest documented terminal,
# 20 x 24, shows the menu and the game whole.
. "$(dirname "$0")/lib.sh"

program=$E2E_PROGRAM
CELLS=${E2E_SCREEN_CELLS:?path of the screen_cells tool}

# e2e_blank_left COLUMNS WIDTH HEIGHT: whether the screen's columns 1 to
# COLUMNS hold nothing: no character and no colour but black.
e2e_blank_left() {
  local columns=$1 width=$2 height=$3
  [ -z "$(e2e_screen | cut -c1-"$columns" | tr -d ' \n')" ] || return 1
  [ -z "$(e2e_screen_colours | "$CELLS" "$width" "$height" | cut -c1-"$columns" | tr -d '.\n')" ]
}

# A terminal of at least 70 x 70 gets the window from column 30; shrunk
# during a game and grown again, it keeps no piece of a well that a narrow
# screen wrapped to its left columns.
e2e_start 100 75
e2e_wait_for " F2 - Quit" || e2e_finish
e2e_keys 1 Enter
e2e_wait_for "Next Block:" || e2e_finish
sleep 0.5
e2e_tmux resize-window -x 24 -y 30
sleep 0.6
e2e_tmux resize-window -x 100 -y 75
sleep 0.6
e2e_blank_left 29 100 75 || e2e_fail "after a resize: cells left in columns 1 to 29"
e2e_screen | cut -c30-41 | grep -qx "+----------+" || e2e_fail "after a resize: no well from column 30"
e2e_keys F2
e2e_expect_eq "after a resize: exit status" "0" "$(e2e_wait_exit)"

# A scroll region, and one with origin mode, left by an earlier program.
for left in '\033[1;12r' '\033[5;20r\033[?6h'; do
  cat > "$E2E_DIR/after-region" <<SCRIPT
#!/bin/sh
printf '$left'
exec '$program'
SCRIPT
  chmod +x "$E2E_DIR/after-region"
  E2E_PROGRAM="$E2E_DIR/after-region"
  e2e_start 80 24
  e2e_wait_row 1 "Welcome to Dropwright!" || continue
  e2e_wait_row 11 " F2 - Quit" || continue
  e2e_keys 1 Enter
  e2e_wait_row 24 "Next Block:$(e2e_row 24 | cut -c12)" || continue
  e2e_expect_eq "after '$left': top of the well" "+----------+" "$(e2e_row_text 1)"
  e2e_expect_eq "after '$left': bottom of the well" "+----------+" "$(e2e_row_text 22)"
  e2e_expect_eq "after '$left': status line" "Rows:0 Lvl: 0" "$(e2e_row_text 23)"
  e2e_keys F2
  e2e_expect_eq "after '$left': exit status" "0" "$(e2e_wait_exit)"
done
E2E_PROGRAM=$program

# 20 x 24: the menu from its first row to its last, the game's well, status
# lines and all, without a scroll.
e2e_start 20 24
e2e_wait_for " F2 - Quit" || e2e_finish
e2e_expect_eq "20 x 24: first row of the menu" "Welcome to Dropwrigh" "$(e2e_row 1)"
e2e_keys 1 Enter
e2e_wait_for "Next Block:" || e2e_finish
for sample in 1 2 3; do
  e2e_expect_eq "20 x 24: top of the well ($sample)" "+----------+" "$(e2e_row_text 1)"
  e2e_expect_eq "20 x 24: rows and level ($sample)" "Rows:0 Lvl: 0" "$(e2e_row_text 23)"
  e2e_row 24 | grep -q "^Next Block:[IJLOSTZ] *$" || e2e_fail "20 x 24: no next block on the last row ($sample)"
  sleep 0.3
done
e2e_keys F2
e2e_expect_eq "20 x 24: exit status" "0" "$(e2e_wait_exit)"

e2e_finish
