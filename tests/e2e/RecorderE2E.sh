#!/usr/bin/env bash
# tools/record-session.sh: the program recorded twice gives the same bytes
# in every session, and a copy of it with one byte of the menu's text
# changed is reported in every session, first at that byte.
. "$(dirname "$0")/lib.sh"

tool="$(dirname "$0")/../../tools/record-session.sh"
export RECORD_LIBRARY=${E2E_RECORD_LIBRARY:?path of the record_session library}
command -v perl >/dev/null || { echo "skipped: perl is missing"; exit 77; }
[ -r /proc/self/io ] || { echo "skipped: no /proc/PID/io here (the kernel's I/O accounting)"; exit 77; }

# The planted copy: "Welcome to Dropwright?" for "Welcome to Dropwright!".
planted="$E2E_DIR/planted"
perl -0777 -pe '$n = s/Welcome to Dropwright\K!/?/g; END { exit($n == 1 ? 0 : 1) }' "$E2E_PROGRAM" >"$planted" ||
  { e2e_fail "the program holds the menu's first line not once"; e2e_finish; }
chmod +x "$planted"

"$tool" record "$E2E_PROGRAM" "$E2E_DIR/first" >"$E2E_DIR/record.log" 2>&1
e2e_expect_eq "status of the first recording" 0 "$?"
"$tool" compare "$E2E_PROGRAM" "$planted" "$E2E_DIR/compare" >"$E2E_DIR/compare.log" 2>&1
e2e_expect_eq "status of the comparison with the planted copy" 1 "$?"

sessions=$(sed -n 's/^\([a-z]*\): [0-9]* bytes, exit status [0-9]*$/\1/p' "$E2E_DIR/record.log")
[ "$(wc -l <<<"$sessions")" -ge 7 ] || e2e_fail "the first recording: $(cat "$E2E_DIR/record.log")"
# Each session gives the same bytes again, and differs in the planted copy,
# first at the menu's "!", the first that the program writes (on 20 columns
# the line wraps before it).
for session in $sessions; do
  for kind in bytes txt status; do
    cmp -s "$E2E_DIR/first/$session.$kind" "$E2E_DIR/compare/old/$session.$kind" ||
      e2e_fail "$session.$kind: not the same bytes on the second run"
  done
  offset=$(grep -abo '!' "$E2E_DIR/first/$session.bytes" | head -n 1 | cut -d: -f1)
  grep -qx "$session: differs from byte ${offset:-none} on .*" "$E2E_DIR/compare.log" ||
    e2e_fail "$session: the planted byte not reported at ${offset:-none}"
done
# The line of the menu's first row, after whatever sequence comes before it
# (the end of the clear).
if ! { grep -qxE -- '-(\\e[^A-Za-z]*[A-Za-z])*Welcome to Dropwright!\\r' "$E2E_DIR/compare.log" &&
  grep -qxE -- '\+(\\e[^A-Za-z]*[A-Za-z])*Welcome to Dropwright\?\\r' "$E2E_DIR/compare.log"; }; then
  e2e_fail "no diff of the escaped forms that shows the planted byte"
fi
[ "$E2E_FAILURES" -eq 0 ] || cat "$E2E_DIR/compare.log" >&2

e2e_finish
