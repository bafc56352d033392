#!/usr/bin/env bash
# The wall clock set back an hour in the middle of a game (as at the end of
# daylight-saving time): the game goes on as before, and a key still shows
# at the next redraw. The clock is set back only inside the program, by a
# preloaded library; the machine's clock is not touched.
. "$(dirname "$0")/lib.sh"

library=${E2E_CLOCK_STEP_LIBRARY:?path of the clock-step library}
cue="$E2E_DIR/step"
program="$E2E_DIR/stepped-program"
# Sanitized builds want their runtime first among the libraries; this one
# comes before it.
cat > "$program" <<SCRIPT
#!/bin/sh
export CLOCK_STEP_FILE='$cue' LD_PRELOAD='$library'
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec '$E2E_PROGRAM'
SCRIPT
chmod +x "$program"
E2E_PROGRAM=$program

# e2e_screen_changes SECONDS: waits until the screen, colours included (the
# block is coloured spaces), differs from what it is now; prints the
# milliseconds that took, or "never".
e2e_screen_changes() {
  local limit=$1 before start now
  before=$(e2e_screen_colours)
  start=$(date +%s%N)
  while [ "$(e2e_screen_colours)" = "$before" ]; do
    now=$(date +%s%N)
    if [ $(((now - start) / 1000000)) -gt $((limit * 1000)) ]; then
      echo never
      return
    fi
    sleep 0.02
  done
  echo $((($(date +%s%N) - start) / 1000000))
}

e2e_start 80 24
e2e_wait_for " F2 - Quit" || e2e_finish
e2e_keys 1 Enter
e2e_wait_for "Next Block:" || e2e_finish
touch "$cue"
# The library looks for the cue every 20 ms; a few passes later every
# reading is an hour earlier.
sleep 0.3
# A block moved sideways shows at the next redraw, at most 200 ms later;
# the limit leaves time for tmux and a busy machine.
for key in Left Right; do
  e2e_keys "$key"
  took=$(e2e_screen_changes 2)
  [ "$took" != never ] && [ "$took" -le 1000 ] || e2e_fail "$key after the clock was set back: the screen changed after $took ms"
done
e2e_keys F2
e2e_expect_eq "exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

e2e_finish
