#!/usr/bin/env bash
# A failure that nothing catches: the report on standard output, each line
# from column 1, status 217, the terminal settings restored and the cursor
# left hidden.
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=${E2E_FAULTY_PROGRAM:?path of the faulty test build}

e2e_start 80 24
e2e_wait_for " F2 - Quit"
e2e_keys 1 Enter
e2e_expect_eq "exit status" "217" "$(e2e_wait_exit)"
e2e_expect_settings_restored
screen=$(e2e_screen)
echo "$screen" | grep -qE '^An unhandled exception occurred at \$[0-9A-F]{8} :$' \
  || e2e_fail "no address line at column 1"
# The report starts on the row below the echoed choice, which stays (the
# report's lines may have scrolled both up).
e2e_expect_eq "the row above the report" "1" \
  "$(echo "$screen" | awk '/^An unhandled exception/ { print previous; exit } { previous = $0 }')"
echo "$screen" | grep -qx 'ERangeError : Range check error' || e2e_fail "no kind and message line at column 1"
[ "$(e2e_tmux display -p '#{cursor_flag}')" = "0" ] || e2e_fail "the cursor was shown again"

e2e_finish
