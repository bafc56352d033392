#!/usr/bin/env bash
# The system calls of a real game on an 80 x 25 terminal, traced with
# strace: "1" Enter, three seconds left alone, then F2. While the game runs
# the loop checks for keys with a poll that never waits; the clock makes no
# system call and reads no time-zone file; and apart from poll, write and
# read there are a handful of calls at most.
# Exits 77 (skipped) when strace is missing or may not trace.
. "$(dirname "$0")/lib.sh"

if ! command -v strace >/dev/null 2>&1; then
  echo "skipped: strace is not installed"
  exit 77
fi
if ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: strace may not trace here (ptrace refused)"
  exit 77
fi

# The program under strace, through a wrapper, since e2e_start runs one word.
traced_program=$E2E_PROGRAM
trace=$E2E_DIR/trace
cat > "$E2E_DIR/traced.sh" <<SCRIPT
#!/bin/sh
exec strace -f -o '$trace' '$traced_program'
SCRIPT
chmod +x "$E2E_DIR/traced.sh"
E2E_PROGRAM=$E2E_DIR/traced.sh

e2e_start 80 25
e2e_wait_for " F2 - Quit" 20 || e2e_finish
e2e_keys 1 Enter
e2e_wait_for "Next Block:" 20 || e2e_finish
sleep 3
e2e_keys F2
e2e_expect_eq "exit status after F2" "0" "$(e2e_wait_exit 20)"

# The game is the stretch after the menu's last wait without a limit (a
# ppoll with no timeout) up to the last poll, the one that found F2.
# Prints "other NAME COUNT" for each other call, then "KEY VALUE" lines for
# the checks below.
summary=$(awk '
  / ppoll\(\[.*\], [0-9]+, NULL/ { last_wait = NR }
  / poll\(/ { last_poll = NR }
  { line[NR] = $0 }
  END {
    for (i = last_wait + 1; i <= last_poll; i++) {
      split(line[i], field, " ")
      name = field[2]
      if (name ~ /^(---|\+\+\+)/) continue   # signals and exits are no calls
      sub(/\(.*/, "", name)
      if (name ~ /^(clock_gettime|gettimeofday|time)$/ || line[i] ~ /localtime|zoneinfo/) clock_calls++
      if (name == "poll") {
        polls++
        if (line[i] !~ /, 0\) = /) waiting_polls++
      } else if (name == "write") {
        # A frame begins with the clear of the whole screen: from the
        # second row down, then the first.
        if (index(line[i], "\\33[2H\\33[J")) frames++
      } else if (name != "read") {
        others++
        count[name]++
      }
    }
    for (name in count) printf "other %s %d\n", name, count[name]
    printf "polls %d\nwaiting_polls %d\nothers %d\nclock_calls %d\nframes %d\n", polls, waiting_polls + 0, others + 0, clock_calls + 0, frames + 0
  }' "$trace")

value() { echo "$summary" | awk -v key="$1" '$1 == key { print $2; exit }'; }
polls=$(value polls)
others=$(value others)
frames=$(value frames)
echo "game: $polls polls, $frames frames, $others other calls"
echo "$summary" | grep '^other ' || true

[ "${polls:-0}" -gt 0 ] || { e2e_fail "no poll traced during the game"; e2e_finish; }
[ "$others" -le 5 ] || e2e_fail "$others system calls besides poll, write and read during the game: $(echo "$summary" | grep '^other ' | tr '\n' ' ')"
e2e_expect_eq "polls that wait during the game" "0" "$(value waiting_polls)"
e2e_expect_eq "clock and time-zone calls during the game" "0" "$(value clock_calls)"
[ "$frames" -ge 5 ] || e2e_fail "only $frames frames in three seconds"

e2e_finish
