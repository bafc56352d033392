#!/usr/bin/env bash
# Standard input or output that is not the terminal: nothing fails, the
# menu takes its lines as they come, and the program ends with status 0.
. "$(dirname "$0")/lib.sh"

no_failure_in() {
  ! grep -q "An unhandled exception" "$@" || e2e_fail "failure reported in $*"
}

printf '2\nabc\n\n  +2\n3\n' > "$E2E_DIR/choices"

# Input from /dev/null ends at once: the menu is shown and the program ends.
e2e_start 80 24 "" "< /dev/null"
e2e_expect_eq "stdin /dev/null: exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored
e2e_expect_eq "stdin /dev/null: menu shown" "Welcome to Dropwright!" "$(e2e_row_text 1)"

# Input that is closed reads as ended.
e2e_start 80 24 "" "<&-"
e2e_expect_eq "stdin closed: exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored

# Choices from a file, read to the last one.
e2e_start 80 24 "" "< '$E2E_DIR/choices'"
e2e_expect_eq "stdin from a file: exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored
screen=$(e2e_screen)
echo "$screen" | grep -qF " F2 - Quit" || e2e_fail "stdin from a file: no menu"
echo "$screen" | grep -q "An unhandled exception" && e2e_fail "stdin from a file: failure reported"

# Output to a file, the keyboard still the terminal: raw while running,
# restored at the end, the menu in the file.
e2e_start 80 24 "" "> '$E2E_DIR/out'"
e2e_until 10 grep -qF " F2 - Quit" "$E2E_DIR/out" || e2e_fail "stdout to a file: no menu in it"
[ "$(e2e_pane_settings)" != "$(e2e_settings_before)" ] || e2e_fail "stdout to a file: the keyboard was not raw"
e2e_keys 3 Enter
e2e_expect_eq "stdout to a file: exit status" "0" "$(e2e_wait_exit)"
e2e_expect_settings_restored
no_failure_in "$E2E_DIR/out"

# Output that cannot be written, the keyboard still the terminal: the
# program must not go on blind with the keyboard raw. It ends as after any
# failure, with status 217 and the settings put back.
for output in "/dev/full" "closed"; do
  if [ "$output" = closed ]; then redirection=">&-"; else redirection="> $output"; fi
  e2e_start 80 24 "" "$redirection"
  e2e_expect_eq "stdout $output: exit status" "217" "$(e2e_wait_exit 5)"
  e2e_expect_settings_restored
  # The report cannot go where the output went: it comes on standard error.
  e2e_screen | grep -qF "EInOutError : Disk write error" || e2e_fail "stdout $output: no report on the terminal"
done

# An input that cannot be read (a directory; open only for writing, as
# nohup may leave it) is a failure, not the end of the input: the report
# and status 217, the settings put back.
for input in "< /" "0>/dev/null"; do
  e2e_start 80 24 "" "$input"
  e2e_expect_eq "stdin '$input': exit status" "217" "$(e2e_wait_exit 5)"
  e2e_expect_settings_restored
  e2e_screen | grep -qF "EInOutError : Disk read error" || e2e_fail "stdin '$input': no report on the terminal"
done

# A caller that ignores SIGPIPE asks for the error instead of the signal:
# a gone reader is then a failure like a full disk.
program=$E2E_PROGRAM
# The reader closes its end and only then leaves a mark, so that the key
# is typed once nobody reads.
cat > "$E2E_DIR/ignoring-pipe" <<SCRIPT
#!/bin/bash
trap '' PIPE
'$program' | { exec 0<&-; touch '$E2E_DIR/reader-gone'; }
exit "\${PIPESTATUS[0]}"
SCRIPT
chmod +x "$E2E_DIR/ignoring-pipe"
E2E_PROGRAM="$E2E_DIR/ignoring-pipe"
e2e_start 80 24
E2E_PROGRAM=$program
# The menu may still have fitted the pipe before its reader went: the echo
# of a key is written after.
e2e_until 10 test -e "$E2E_DIR/reader-gone" || e2e_fail "SIGPIPE ignored: the reader did not go"
e2e_keys 2 Enter
e2e_expect_eq "SIGPIPE ignored, reader gone: exit status" "217" "$(e2e_wait_exit 5)"
e2e_expect_settings_restored
e2e_screen | grep -qF "EInOutError : Disk write error" || e2e_fail "SIGPIPE ignored: no report on the terminal"

# Neither is a terminal.
e2e_start 80 24 "" "< '$E2E_DIR/choices' > '$E2E_DIR/out2'"
e2e_expect_eq "stdin and stdout files: exit status" "0" "$(e2e_wait_exit)"
grep -qF "Welcome to Dropwright!" "$E2E_DIR/out2" || e2e_fail "stdin and stdout files: no menu in the output"
no_failure_in "$E2E_DIR/out2"

e2e_finish
