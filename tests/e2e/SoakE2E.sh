#!/usr/bin/env bash
# Several games driven by random keys at a high rate: arrows, F1 (back to
# the menu, where the soak types 1 to play on), letters, digits, Escape,
# Enter and raw bytes. The program must never die but by the F2 or choice 3
# it was sent last, and the terminal must come back as it was.
# SOAK_SECONDS bounds the run: 5 by default, so that the test command stays
# quick; .ci/run soaks for longer. The test's time limit allows up to 240.
. "$(dirname "$0")/lib.sh"
seconds=${SOAK_SECONDS:-5}
RANDOM=${SOAK_SEED:-$$}
echo "soak seed $RANDOM, $seconds s"

keys=(Left Right Up Down Left Right Up F1 Escape Enter a z 1 2 q Space BSpace Home F5 C-c C-z)
raw=(00 1b 5b 4f 7e 7f ff 80 0d 0a 03 1b5b 1b4f 1b5b31 3b)

e2e_start 80 24
e2e_wait_for " F2 - Quit" 30 || e2e_finish
e2e_keys 1 Enter
sent=0 games=1
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  if [ -f "$E2E_DIR/status" ]; then
    e2e_fail "the program ended by itself after $sent keys: status $(cat "$E2E_DIR/status")"
    break
  fi
  batch=()
  for _ in 1 2 3 4 5 6 7 8; do batch+=("${keys[RANDOM % ${#keys[@]}]}"); done
  e2e_keys "${batch[@]}"
  sent=$((sent + 8))
  if [ $((RANDOM % 4)) -eq 0 ]; then
    e2e_tmux send-keys -H ${raw[RANDOM % ${#raw[@]}]} 2>/dev/null
    sent=$((sent + 1))
  fi
  # Back at the menu (F1, a lost game or typed junk): play on.
  if e2e_screen | grep -qF " F2 - Quit"; then
    e2e_keys Enter 1 Enter
    sent=$((sent + 3))
    games=$((games + 1))
  fi
  sleep 0.02
done
echo "soak: $games games, $sent keys"

# Leave by F2 from a game, or by 3 from the menu, whichever a capture shows
# whole: the game's last line or the menu's.
game_or_menu() { e2e_snap && grep -qE 'Next Block:| F2 - Quit' "$E2E_DIR/snap"; }
if [ ! -f "$E2E_DIR/status" ]; then
  e2e_until 10 game_or_menu
  if grep -qF "Next Block:" "$E2E_DIR/snap"; then e2e_keys F2; else e2e_keys Enter 3 Enter; fi
  status=$(e2e_wait_exit 20)
  if [ "$status" = running ]; then
    # Typed junk may stand before the 3 on the menu's line: try once more.
    e2e_keys Enter 3 Enter F2
    status=$(e2e_wait_exit 20)
  fi
  e2e_expect_eq "exit status" "0" "$status"
  e2e_expect_settings_restored
fi
e2e_finish
