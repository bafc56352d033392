#!/usr/bin/env bash
# The wall clock set back an hour in the middle of a game (as at the end of
# daylight-saving time): the game goes on as before, and a key still shows
# at the next redraw. The clock is set back only inside the program, by a
# preloaded library; the machine's clock is not touched.
. "$(dirname "$0")/lib.sh"

library=${E2E_CLOCK_STEP_LIBRARY:?path of the clock-step library}
cue="$E2E_DIR/step"
taken="$E2E_DIR/step-taken"
program="$E2E_DIR/stepped-program"
# Sanitized builds want their runtime first among the libraries; this one
# comes before it.
cat > "$program" <<SCRIPT
#!/bin/sh
export CLOCK_STEP_FILE='$cue' CLOCK_STEP_TAKEN='$taken' LD_PRELOAD='$library'
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec '$E2E_PROGRAM'
SCRIPT
chmod +x "$program"
E2E_PROGRAM=$program

# The leftmost column of the falling block, asked only of a capture that
# shows a whole frame, so that a frame half drawn is never taken for a move.
leftmost_is() { e2e_snap_frame 1 && [ "$(e2e_snap_field_cells 1 80 24 | e2e_leftmost)" = "$1" ]; }

e2e_start 80 24
e2e_wait_for " F2 - Quit" || e2e_finish
e2e_keys 1 Enter
e2e_wait_for "Next Block:" || e2e_finish
touch "$cue"
# The library looks for the cue at the program's clock readings, every
# 20 ms at most, and marks when it has seen it: from then on every reading
# of the wall clock is an hour earlier.
e2e_until 5 test -e "$taken" || { e2e_fail "the library did not take the step"; e2e_finish; }
e2e_until 5 e2e_snap_frame 1 || { e2e_fail "no whole frame after the clock was set back"; e2e_finish; }
start=$(e2e_snap_field_cells 1 80 24 | e2e_leftmost)
# A block moved sideways shows at the next redraw, at most 200 ms later; a
# game whose clock went back an hour would show it an hour later. The wait
# leaves time for tmux and a busy machine.
for key in Left Right; do
  if [ "$key" = Left ]; then column=$((start - 1)); else column=$start; fi
  begun=$(date +%s%N)
  e2e_keys "$key"
  if e2e_until 3 leftmost_is "$column"; then
    echo "$key after the clock was set back: shown after $((($(date +%s%N) - begun) / 1000000)) ms"
  else
    e2e_fail "$key after the clock was set back: the block not in column $column within 3 s"
    break
  fi
done
e2e_keys F2
e2e_expect_eq "exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
