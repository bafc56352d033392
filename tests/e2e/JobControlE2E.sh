#!/usr/bin/env bash
# The program under an interactive shell's job control: a stopped job, one
# sent on in the background and one started there end on the shell's kill,
# without moving the shell's cursor; one in the background, started there
# (SIGTTOU ignored or not) or sent on with bg, leaves the terminal as the
# shell's foreground job has it, and takes it over once brought back with
# fg; the menu shows again when a stopped program is brought back, with
# the input a terminal or a pipe; and after the program the shell's prompt
# starts at column 1 of a row of its own, below what was drawn.
. "$(dirname "$0")/lib.sh"

# The command that runs the program and keeps its pid for e2e_pid.
run=$(e2e_run_line)

# wait_stopped WHAT PID: waits until the program is stopped and the shell
# counts its job among the stopped ones. The shell is asked for the count,
# which reads the same in every language; its words on the stop do not.
# Fails, naming WHAT, when either does not come.
wait_stopped() {
  e2e_until 5 e2e_stopped "$2" || { e2e_fail "$1: the job did not stop"; return 1; }
  e2e_keys 'echo "stopped jobs: $(jobs -sp | wc -l)"' Enter
  e2e_until 5 eval 'e2e_screen | grep -qx "stopped jobs: 1"' && return
  e2e_fail "$1: the shell did not count the job as stopped"
  return 1
}

# foreground_is COMMAND: whether COMMAND (its name) is the pane's
# foreground job; wait_foreground COMMAND waits until it is. The job is the
# terminal's foreground process group, as the shell's /proc/PID/stat gives
# it (the field after its session and terminal), and its name the one the
# kernel keeps: tmux's own pane_current_command names the emulator where a
# program runs under qemu-user.
foreground_is() {
  local stat group
  stat=$(cat "/proc/$(e2e_tmux display -p '#{pane_pid}')/stat" 2>/dev/null) || return 1
  read -r _ _ _ _ _ group _ <<<"${stat##*) }"
  [ "$(cat "/proc/$group/comm" 2>/dev/null)" = "$1" ]
}
wait_foreground() { e2e_until 5 foreground_is "$1"; }

# save_shell_settings: writes the settings that the shell gives the
# commands it runs where e2e_settings_before reads them.
save_shell_settings() {
  e2e_keys "stty -g > '$E2E_DIR/before'" Enter
  e2e_until 5 test -s "$E2E_DIR/before" || e2e_fail "the shell's settings not saved"
}

# below_kill: whether the line "after the end" shows below the line of the
# command "kill %1", in one capture without colours: the shell's cursor
# went on from where the shell had left it.
below_kill() {
  local kill_row end_row
  e2e_screen | sed 's/ *$//' >"$E2E_DIR/snap"
  kill_row=$(grep -nxF '$ kill %1' "$E2E_DIR/snap" | cut -d: -f1)
  end_row=$(grep -nxF 'after the end' "$E2E_DIR/snap" | cut -d: -f1)
  [ -n "$kill_row" ] && [ -n "$end_row" ] && [ "$end_row" -gt "$kill_row" ]
}

# A job stopped by SIGTSTP, one stopped by a SIGTTOU from elsewhere and
# sent on with bg (it stops again when it takes the terminal over in the
# background), and one started in the background, which stops before it
# first sets the terminal: `kill %1` ends each, and the shell's next line
# comes below the command's.
for how in stopped sent-on background; do
  e2e_shell 80 24
  if [ "$how" = background ]; then
    e2e_keys "$run &" Enter
    pid=$(e2e_pid) || { e2e_fail "$how: no pid"; continue; }
  else
    e2e_keys "$run" Enter
    pid=$(e2e_pid) || { e2e_fail "$how: no pid"; continue; }
    e2e_wait_for " F2 - Quit" || continue
    if [ "$how" = stopped ]; then e2e_signal TSTP "$pid"; else e2e_signal TTOU "$pid"; fi || continue
  fi
  wait_stopped "$how" "$pid" || { e2e_signal KILL "$pid"; continue; }
  if [ "$how" = sent-on ]; then
    e2e_keys 'bg; echo "sent ""on"' Enter
    e2e_until 5 eval 'e2e_screen | grep -qx "sent on"' || e2e_fail "$how: bg did not run"
    e2e_until 5 e2e_stopped "$pid" || { e2e_fail "$how: the job did not stop again"; e2e_signal KILL "$pid"; continue; }
  fi
  e2e_keys "kill %1" Enter
  e2e_gone "$pid" || { e2e_fail "$how: kill %1 did not end the job"; e2e_signal KILL "$pid"; continue; }
  e2e_keys 'echo "after the ""end"' Enter
  e2e_until 5 below_kill || e2e_fail "$how: the shell's next line not below kill %1"
done

# Started in the background, and sent on with bg; cat then runs in the
# foreground with the shell's settings (Ctrl+D ends it), while the job is
# stopped again; fg brings the job back, which then takes the terminal
# over and draws the menu.
e2e_shell 80 24
save_shell_settings
e2e_keys "$run &" Enter
pid=$(e2e_pid) || e2e_fail "bg; cat: no pid"
wait_stopped "bg; cat" "$pid"
e2e_keys "bg; cat" Enter
wait_foreground cat || e2e_fail "bg; cat: cat did not start"
e2e_until 5 e2e_stopped "$pid" || e2e_fail "bg; cat: the job did not stop again"
e2e_expect_eq "bg; cat: the settings that cat runs with" "$(e2e_settings_before)" "$(e2e_pane_settings)"
e2e_keys C-d
wait_foreground bash || e2e_fail "bg; cat: Ctrl+D did not end cat"
e2e_keys fg Enter
e2e_wait_row 11 " F2 - Quit"
e2e_until 5 eval 'test "$(e2e_pane_settings)" != "$(e2e_settings_before)"' ||
  e2e_fail "bg; cat, then fg: the terminal not taken over"
e2e_keys 3 Enter
e2e_gone "$pid" || e2e_fail "bg; cat, then fg: Quit did not end the program"

# Started in the background with SIGTTOU ignored (as `trap '' TTOU` leaves
# it), once cat runs in the foreground: it stops without touching cat's
# terminal, its settings or its screen; fg brings it back.
e2e_shell 80 24
save_shell_settings
e2e_keys "(trap '' TTOU; until [ -e '$E2E_DIR/go' ]; do sleep 0.05; done; exec $run) & cat" Enter
wait_foreground cat || e2e_fail "SIGTTOU ignored: cat did not start"
touch "$E2E_DIR/go"
pid=$(e2e_pid) || e2e_fail "SIGTTOU ignored: no pid"
e2e_until 5 e2e_stopped "$pid" || e2e_fail "SIGTTOU ignored: the job did not stop"
e2e_expect_eq "SIGTTOU ignored: the settings that cat runs with" "$(e2e_settings_before)" "$(e2e_pane_settings)"
# The command line, its wrapped rows joined (a long path wraps it anywhere).
e2e_tmux capture-pane -p -J | grep -qF -- "& cat" || e2e_fail "SIGTTOU ignored: the shell's screen was cleared"
e2e_screen_shows "Welcome to Dropwright!" && e2e_fail "SIGTTOU ignored: the menu was drawn in the background"
e2e_keys C-d
wait_foreground bash || e2e_fail "SIGTTOU ignored: Ctrl+D did not end cat"
e2e_keys fg Enter
e2e_wait_row 11 " F2 - Quit"
e2e_keys 3 Enter
e2e_gone "$pid" || e2e_fail "SIGTTOU ignored, then fg: Quit did not end the program"

# The menu brought back with fg after the shell cleared the screen: the
# menu shows again at once, with the line typed so far, and that line is
# read on.
e2e_shell 80 24
e2e_keys "$run" Enter
pid=$(e2e_pid) || e2e_fail "no pid"
e2e_wait_for " F2 - Quit"
e2e_keys 1
e2e_wait_row 12 "1"
e2e_signal TSTP "$pid"
wait_stopped "fg after clear" "$pid"
e2e_keys clear Enter
e2e_until 5 e2e_row_is 1 '$' || e2e_fail "the shell did not clear the screen"
e2e_keys fg Enter
e2e_wait_row 1 "Welcome to Dropwright!"
e2e_wait_row 11 " F2 - Quit"
e2e_wait_row 12 "1"
e2e_keys Enter
e2e_wait_for "Next Block:"

# F2 on 24 rows: the frame's last row is the screen's last, so the screen
# scrolls up one row and the prompt takes the new one.
e2e_keys F2
e2e_gone "$pid"
e2e_until 5 e2e_row_is 24 '$' ||
  e2e_fail "after F2 on 24 rows: wanted the prompt alone on row 24, got '$(e2e_row_text 24)'"
e2e_row_text 23 | grep -qE '^Next Block:[IJLOSTZ]$' ||
  e2e_fail "after F2 on 24 rows: wanted the next block on row 23, got '$(e2e_row_text 23)'"

# With the input a pipe and only the output the terminal, the keys the
# shell's terminal keeps for signals work: Ctrl+Z stops the job, and the
# shell gets its cursor; fg clears what the shell drew meanwhile and shows
# the menu again; kill %1 ends it.
e2e_shell 80 24
e2e_keys "sleep 60 | $run" Enter
pid=$(e2e_pid) || e2e_fail "no pid"
e2e_wait_row 11 " F2 - Quit"
e2e_keys C-z
wait_stopped "input a pipe, Ctrl+Z" "$pid"
e2e_until 5 test "$(e2e_tmux display -p '#{cursor_flag}')" = 1 ||
  e2e_fail "input a pipe: the shell got no cursor while the job was stopped"
e2e_keys clear Enter
e2e_until 5 e2e_row_is 1 '$' || e2e_fail "the shell did not clear the screen"
e2e_keys fg Enter
e2e_wait_row 1 "Welcome to Dropwright!"
e2e_wait_row 11 " F2 - Quit"
e2e_expect_eq "input a pipe: cursor hidden again" "0" "$(e2e_tmux display -p '#{cursor_flag}')"
e2e_keys C-z
wait_stopped "input a pipe, Ctrl+Z again" "$pid"
e2e_keys "kill %1" Enter
e2e_gone "$pid" || e2e_fail "input a pipe: kill %1 did not end the job"

# On 80 x 80 the window starts at column 30; the prompt still starts at
# column 1, below the frame after F2 and below the menu after Quit.
for how in F2 Quit; do
  e2e_shell 80 80
  e2e_keys "$run" Enter
  pid=$(e2e_pid) || { e2e_fail "$how: no pid"; continue; }
  e2e_wait_for " F2 - Quit" || continue
  if [ "$how" = F2 ]; then
    e2e_keys 1 Enter
    e2e_wait_for "Next Block:" || continue
    e2e_keys F2
    row=25
  else
    e2e_keys 3 Enter
    row=13
  fi
  e2e_gone "$pid" || { e2e_fail "$how on 80 x 80: the program did not end"; continue; }
  e2e_until 5 e2e_row_is "$row" '$' ||
    e2e_fail "after $how on 80 x 80: wanted the prompt alone on row $row, got '$(e2e_row_text "$row")'"
done

e2e_finish
