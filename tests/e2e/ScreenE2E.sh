#!/usr/bin/env bash
# The screen whatever the terminal held or did before: a size change in a
# game leaves no stale cells, a scroll region or origin mode left by an
# earlier program hides nothing, and the smallest documented terminal,
# 20 x 24, shows the menu and the game whole.
. "$(dirname "$0")/lib.sh"

program=$E2E_PROGRAM
CELLS=${E2E_SCREEN_CELLS:?path of the screen_cells tool}

# snap_blank_left COLUMNS WIDTH HEIGHT: whether the snap's columns 1 to
# COLUMNS hold nothing: no character and no colour but black.
snap_blank_left() {
  local columns=$1 width=$2 height=$3
  [ -z "$(sed 's/\x1b\[[0-9;]*m//g' "$E2E_DIR/snap" | cut -c1-"$columns" | tr -d ' \n')" ] || return 1
  [ -z "$("$CELLS" "$width" "$height" < "$E2E_DIR/snap" | cut -c1-"$columns" | tr -d '.\n')" ]
}

# expect_menu WHAT N TEXT [N TEXT ...]: once the menu holds still, which
# asks nothing of its text, each row N must be TEXT. A menu that differs
# ends the test at once: nothing after it can work.
expect_menu() { e2e_expect_still_rows "$1: menu" "${@:2}" || e2e_finish; }

# The well in a whole frame from column 30 and nothing in columns 1 to 29.
resized_screen_right() {
  e2e_snap_frame 30 && e2e_snap_rows_match 1 ".{29}$E2E_TOP_BORDER.*" && snap_blank_left 29 100 75
}

# A frame drawn on the narrow terminal: the window stays at column 30, and
# the status line, put past the last column, wraps to column 1 of a row.
# What the terminal held before the shrink is cut, or moved to column 6.
frame_wrapped_narrow() { e2e_screen | grep -qE "^$E2E_NEXT_BLOCK_LINE"; }

# A terminal of at least 70 x 70 gets the window from column 30; shrunk
# during a game and grown again, it keeps no piece of a well that a narrow
# screen wrapped to its left columns.
e2e_start 100 75
expect_menu "100 x 75" 1 "$(printf '%29s%s' '' 'Welcome to Dropwright!')" 11 "$(printf '%29s%s' '' ' F2 - Quit')"
e2e_keys 1 Enter
e2e_wait_for "Next Block:" || e2e_finish
e2e_until 10 resized_screen_right || e2e_fail "before a resize: no whole frame from column 30"
e2e_tmux resize-window -x 24 -y 30
e2e_until 10 frame_wrapped_narrow || e2e_fail "on 24 x 30: no frame drawn, its status line wrapped to column 1"
e2e_tmux resize-window -x 100 -y 75
e2e_until 10 resized_screen_right || e2e_fail "after a resize: no whole frame from column 30 with columns 1 to 29 blank"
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
  expect_menu "after '$left'" 1 "Welcome to Dropwright!" 11 " F2 - Quit"
  e2e_keys 1 Enter
  e2e_wait_rows "after '$left': the whole well and the status lines" 10 \
    1 "$E2E_TOP_BORDER" 22 "$E2E_TOP_BORDER" 23 "Rows:0 Lvl: 0" 24 "$E2E_NEXT_BLOCK_LINE"
  e2e_keys F2
  e2e_expect_eq "after '$left': exit status" "0" "$(e2e_wait_exit)"
done
E2E_PROGRAM=$program

# 20 x 24: the menu from its first row to its last, the game's well, status
# lines and all, without a scroll.
e2e_start 20 24
expect_menu "20 x 24" 1 "Welcome to Dropwrigh" 16 " F2 - Quit"
e2e_keys 1 Enter
e2e_wait_rows "20 x 24: the well and both status lines" 10 \
  1 "$E2E_TOP_BORDER" 23 "Rows:0 Lvl: 0" 24 "$E2E_NEXT_BLOCK_LINE"
# Frame after frame, the top border stays on row 1: nothing scrolls.
e2e_watch_game 1
e2e_expect_eq "20 x 24: the game still on" "no" "$E2E_MENU_SHOWN"
[ "$E2E_GAME_SCREENS" -gt 0 ] || e2e_fail "20 x 24: no game screen in a second"
e2e_expect_eq "20 x 24: game screens without the top border on row 1" "0" "$E2E_MISPLACED"
e2e_keys F2
e2e_expect_eq "20 x 24: exit status" "0" "$(e2e_wait_exit)"

e2e_finish
