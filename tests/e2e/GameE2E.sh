#!/usr/bin/env bash
# Real games on real terminals: 80 x 24, 80 x 25 and 80 x 70, where the
# frame starts at column 30. The block moves and turns on the screen, F1
# leads back to the menu and F2 ends the program with the game screen left
# standing, also as xterm's function-key mode 1051 sends them. The test
# build whose clock runs ten times as fast then lets a block settle,
# starts a fresh game after F1, and loses a game left alone without the
# screen scrolling and without a frame in the terminal's history, in
# seconds instead of minutes.
. "$(dirname "$0")/lib.sh"
: "${E2E_SCREEN_CELLS:?path of the screen_cells tool}"
FAST_PROGRAM=${E2E_FAST_PROGRAM:?path of the test build with the fast clock}

# Each question below takes a snap of its own and is answered only from one
# that shows a whole frame, so that a capture in the middle of a frame
# cannot show a block half drawn.
whole_frame() { e2e_snap_frame "$frame"; }
cells() { e2e_snap_field_cells "$frame" "$width" "$height"; }
# The cells moved to the top-left corner: the shape whatever the position.
shape() { awk '{ x[NR] = $1; y[NR] = $2; if (NR == 1 || $1 < mx) mx = $1; if (NR == 1 || $2 < my) my = $2 }
  END { for (i = 1; i <= NR; i++) print x[i] - mx, y[i] - my }' | sort | tr '\n' ' '; }

left_is() { whole_frame && [ "$(cells | e2e_leftmost)" = "$1" ]; }
shape_is_not() { whole_frame && [ "$(cells | shape)" != "$1" ]; }
cell_count_over() { whole_frame && [ "$(cells | wc -l)" -gt "$1" ]; }
cell_count_is() { whole_frame && [ "$(cells | wc -l)" -eq "$1" ]; }

# Starts a game from the menu and checks the frame, the moves and the turn.
play_and_steer() {
  e2e_wait_for " F2 - Quit" || return
  e2e_keys 1 Enter
  e2e_wait_for "Next Block:" || return
  local margin=".{$((frame - 1))}"
  e2e_wait_rows "top border and first status line at column $frame ($width x $height)" 5 \
    1 "$margin$E2E_TOP_BORDER.*" 23 "${margin}Rows:0 Lvl: 0"
  e2e_until 5 cell_count_over 3 || { e2e_fail "no block in the field"; return; }
  local start
  start=$(cells | e2e_leftmost)
  e2e_keys Left
  e2e_until 3 left_is $((start - 1)) || e2e_fail "Left did not move the block ($width x $height)"
  e2e_keys Right Right
  e2e_until 3 left_is $((start + 1)) || e2e_fail "Right did not move the block ($width x $height)"
  e2e_until 3 whole_frame || { e2e_fail "no whole frame before the turn ($width x $height)"; return; }
  local before
  before=$(cells | shape)
  if [ "$before" = "0 0 0 1 1 0 1 1 " ]; then
    echo "note: an O block, which looks the same turned"
  else
    e2e_keys Up
    e2e_until 3 shape_is_not "$before" || e2e_fail "Up did not turn the block ($width x $height)"
  fi
}

# 80 x 25: play, F1, play again, F2.
width=80 height=25 frame=1
e2e_start $width $height
play_and_steer
e2e_keys F1
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_keys F2
e2e_expect_eq "exit status after F2" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored
e2e_screen | grep -q "Next Block:" || e2e_fail "the game screen did not stay"

# The keys as xterm sends them in its function-key mode 1051 (xterm -sf,
# or CSI ? 1051 h), typed as their bytes: F1 back to the menu, F2 the end.
e2e_start 80 24
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_tmux send-keys -H 1b 5b 32 32 34 7a # ESC [ 224 z
e2e_wait_for " F2 - Quit" || e2e_fail "F1 of mode 1051 did not lead back to the menu"
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_tmux send-keys -H 1b 5b 32 32 35 7a # ESC [ 225 z
e2e_expect_eq "exit status after F2 of mode 1051" "0" "$(e2e_wait_exit)"

# 80 x 70: the frame from column 30.
width=80 height=70 frame=30
e2e_start $width $height
play_and_steer
e2e_keys F2
e2e_expect_eq "exit status after F2 ($width x $height)" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

# 80 x 24: nothing scrolls.
width=80 height=24 frame=1
e2e_start $width $height
play_and_steer
# Frame after frame for a second, the top border stays on row 1.
e2e_watch_game 1
e2e_expect_eq "80 x 24: the game still on" "no" "$E2E_MENU_SHOWN"
[ "$E2E_GAME_SCREENS" -gt 0 ] || e2e_fail "80 x 24: no game screen in a second"
e2e_expect_eq "80 x 24: game screens without the top border on row 1" "0" "$E2E_MISPLACED"
e2e_keys F2
e2e_expect_eq "exit status after F2 ($width x $height)" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

# The fast clock on 80 x 24: a block settles; after F1 a new game starts
# fresh; left alone, it fills up and is lost, and the game returns to the
# menu. While it fills, the frame stays where it is, and none of its
# hundreds of frames goes into tmux's history (its scroll-on-clear, on by
# default, keeps what an erase of the whole screen takes off it).
history_size() { e2e_tmux display -p '#{history_size}'; }
E2E_PROGRAM=$FAST_PROGRAM
width=80 height=24 frame=1
e2e_start $width $height
e2e_wait_for " F2 - Quit"
history_before=$(history_size)
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_until 20 cell_count_over 4 || e2e_fail "no block settled"
e2e_keys F1
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
# Until the first block lands, about a second later, a fresh game shows the
# falling block's four cells and nothing of the old field.
e2e_until 5 cell_count_is 4 || e2e_fail "a fresh game: no whole frame with just the four cells of the block"
e2e_wait_rows "rows after a new start" 5 23 "Rows:0 Lvl: 0"
# The wait for the loss is bounded by time, not by a count of tries, which
# the screen captures stretch: the fast clock loses the game in about 6 s,
# a clock at real speed takes over 45 s, and 25 s tells them apart.
lost_limit=25
e2e_watch_game $lost_limit
e2e_expect_eq "the lost game returned to the menu within ${lost_limit}s" "yes" "$E2E_MENU_SHOWN"
e2e_expect_eq "game screens without the top border on row 1" "0" "$E2E_MISPLACED"
e2e_expect_eq "lines of tmux's history after a game played to its loss" "$history_before" "$(history_size)"
e2e_keys 3 Enter
e2e_expect_eq "exit status after the lost game" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
