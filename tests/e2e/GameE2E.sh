#!/usr/bin/env bash
# Real games on real terminals: 80 x 24, 80 x 25 and 80 x 70, where the
# frame starts at column 30. The block moves and turns on the screen, F1
# leads back to the menu and F2 ends the program with the game screen left
# standing. The test build whose clock runs ten times as fast then lets a
# block settle, starts a fresh game after F1, and loses a game left alone
# without the screen scrolling, in seconds instead of minutes.
. "$(dirname "$0")/lib.sh"
CELLS=${E2E_SCREEN_CELLS:?path of the screen_cells tool}
FAST_PROGRAM=${E2E_FAST_PROGRAM:?path of the test build with the fast clock}

# The coloured cells of the field as "x y" lines, field coordinates.
# $1: screen column of the frame's left border; $2, $3: screen size.
field_cells() {
  e2e_screen_colours | "$CELLS" "$2" "$3" | awk -v left="$1" '
    NR >= 2 && NR <= 21 {
      for (x = 0; x < 10; x++) if (substr($0, left + 1 + x, 1) != ".") print x, NR - 2
    }'
}

leftmost() { awk 'NR == 1 || $1 < m { m = $1 } END { print m }'; }
# The cells moved to the top-left corner: the shape whatever the position.
shape() { awk '{ x[NR] = $1; y[NR] = $2; if (NR == 1 || $1 < mx) mx = $1; if (NR == 1 || $2 < my) my = $2 }
  END { for (i = 1; i <= NR; i++) print x[i] - mx, y[i] - my }' | sort | tr '\n' ' '; }

left_is() { [ "$(field_cells "$frame" "$width" "$height" | leftmost)" = "$1" ]; }
shape_is_not() { [ "$(field_cells "$frame" "$width" "$height" | shape)" != "$1" ]; }
cell_count_over() { [ "$(field_cells "$frame" "$width" "$height" | wc -l)" -gt "$1" ]; }

# Starts a game from the menu and checks the frame, the moves and the turn.
play_and_steer() {
  e2e_wait_for " F2 - Quit" || return
  e2e_keys 1 Enter
  e2e_wait_for "Next Block:" || return
  local border
  border=$(e2e_row 1 | cut -c "$frame-$((frame + 11))")
  e2e_expect_eq "top border at column $frame ($width x $height)" "+----------+" "$border"
  e2e_expect_eq "first status line" "Rows:0 Lvl: 0" "$(e2e_row 23 | cut -c "$frame-" | sed 's/ *$//')"
  e2e_until 5 cell_count_over 3 || { e2e_fail "no block in the field"; return; }
  local start
  start=$(field_cells "$frame" "$width" "$height" | leftmost)
  e2e_keys Left
  e2e_until 3 left_is $((start - 1)) || e2e_fail "Left did not move the block ($width x $height)"
  e2e_keys Right Right
  e2e_until 3 left_is $((start + 1)) || e2e_fail "Right did not move the block ($width x $height)"
  local before
  before=$(field_cells "$frame" "$width" "$height" | shape)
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
sleep 1
e2e_expect_eq "top border stays on row 1" "+----------+" "$(e2e_row_text 1)"
e2e_keys F2
e2e_expect_eq "exit status after F2 ($width x $height)" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

# The fast clock on 80 x 24: a block settles; after F1 a new game starts
# fresh; left alone, it fills up and is lost, and the game returns to the
# menu. While it fills, the frame stays where it is.
E2E_PROGRAM=$FAST_PROGRAM
width=80 height=24 frame=1
e2e_start $width $height
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_until 20 cell_count_over 4 || e2e_fail "no block settled"
e2e_keys F1
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
e2e_wait_for "Next Block:"
e2e_expect_eq "rows after a new start" "Rows:0 Lvl: 0" "$(e2e_row_text 23)"
sleep 0.5
e2e_expect_eq "cells of a fresh game" "4" "$(field_cells $frame $width $height | wc -l)"
# The wait for the loss is bounded by time, not by a count of tries, which
# the screen captures stretch: the fast clock loses the game in about 6 s,
# a clock at real speed takes over 45 s, and 25 s tells them apart.
lost_limit=25
lost=no misplaced=0 deadline=$((SECONDS + lost_limit))
while [ "$SECONDS" -lt "$deadline" ]; do
  screen=$(e2e_screen)
  if echo "$screen" | grep -qF " F2 - Quit"; then
    lost=yes
    break
  fi
  if echo "$screen" | grep -qF "Next Block:" &&
    [ "$(echo "$screen" | sed -n 1p | sed 's/ *$//')" != "+----------+" ]; then
    misplaced=$((misplaced + 1))
  fi
  sleep 0.05
done
e2e_expect_eq "the lost game returned to the menu within ${lost_limit}s" "yes" "$lost"
e2e_expect_eq "game screens without the top border on row 1" "0" "$misplaced"
e2e_keys 3 Enter
e2e_expect_eq "exit status after the lost game" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
