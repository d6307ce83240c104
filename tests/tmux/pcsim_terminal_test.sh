# pcsim on a terminal: the simulated PC's screen in the terminal's window, the terminal's keys on
# its keyboard, and the terminal as it was afterwards. Usage: pcsim_terminal_test.sh PCSIM
set -u
PCSIM=$1
. "$(dirname "$0")/tmux_pane.sh"

# The receiver from 01:56:30 on the day summer time begins: the search ends at 01:58, the first
# minute shown is 01:59 MEZ; at speed 60 that is 2.5 s after the start.
test_receiver_rows() {
    pane_start 80 25 || return 1
    pane_run "$PCSIM" --speed 60 --start "2027-03-28 01:56:30" zeitfang 1 /NOADJUST
    pane_wait_for "Warte auf Synchronisation" 5 || return 1
    pane_wait_for "^01:59:[0-9]{2} Uhr MEZ$" 10 || return 1
    expect_eq "row 2" "Zeitfang  Version 1.11" "$(pane_row 2)" || return 1
    expect_eq "row 3" "Beenden des Programmes mit ESC." "$(pane_row 3)" || return 1
    expect_eq "row 6" "Sonntag, den 28. März 2027" "$(pane_row 6 | sed 's/ *$//')" || return 1
    # The same rows as the virtual screen of the same run.
    local headless
    headless=$("$PCSIM" --headless --start "2027-03-28 01:56:30" --until 152 zeitfang 1 /NOADJUST)
    expect_eq "row 6 headless" "$(echo "$headless" | sed -n 6p)" "$(pane_row 6 | sed 's/ *$//')" || return 1
    pane_wait_for "^03:00:[0-9]{2} Uhr MESZ$" 10 || return 1
    pane_keys Escape
    pane_next_prompt || return 1
    expect_eq "exit code after ESC" 1 "$PANE_RC" || return 1
    # The prompt comes below the date line: zone and date stay readable.
    pane_row 5 | grep -Eq "^03:0[0-9]:[0-9]{2} Uhr MESZ$" || { echo "  row 5: $(pane_row 5)"; return 1; }
    expect_eq "row 6 after ESC" "Sonntag, den 28. März 2027" "$(pane_row 6 | sed 's/ *$//')" || return 1
    expect_eq "prompt row after ESC" "$" "$(pane_row 7 | sed 's/ *$//')" || return 1
    pane_stty_kept
}

test_taller_pane_keeps_what_stood_above() {
    pane_start 80 40 || return 1
    pane_run "$PCSIM" --speed 60 --start "2027-03-28 01:56:30" zeitfang 1 /NOADJUST
    pane_wait_for "^01:59:[0-9]{2} Uhr MEZ$" 10 || return 1
    # The window begins at the row the cursor stood on, below the command line typed.
    pane_row 1 | grep -q "bash" || { echo "  row 1: $(pane_row 1)"; return 1; }
    expect_eq "row 3" "Zeitfang  Version 1.11" "$(pane_row 3)" || return 1
    pane_keys C-c
    pane_next_prompt || return 1
    expect_eq "exit code after Ctrl-C" 130 "$PANE_RC" || return 1
    pane_row 6 | grep -Eq "^01:59:[0-9]{2} Uhr MEZ$" || { echo "  row 6: $(pane_row 6)"; return 1; }
    expect_eq "prompt row after Ctrl-C" "$" "$(pane_row 8 | sed 's/ *$//')" || return 1
    pane_stty_kept
}

test_viewer_keys() {
    pane_start 80 25 || return 1
    pane_run "$PCSIM" portblick
    pane_wait_for "1 mal ausgelesen" 5 || return 1
    expect_eq "row 24" "Tasten 0..6 zur Auswahl der Registerseiten." "$(pane_row 24 | sed 's/ *$//')" || return 1
    expect_eq "row 25" "Ende mit ESC     Auslesen mit jeder anderen Taste." "$(pane_row 25 | sed 's/ *$//')" || return 1
    expect_eq "row 2" "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F" "$(pane_row 2 | sed 's/ *$//')" || return 1
    pane_row 4 | grep -q "^ 0300 FF" || { echo "  row 4: $(pane_row 4)"; return 1; }
    # F1 and an arrow key are two codes each: two passes each.
    pane_keys F1
    pane_wait_for "^ +3 mal ausgelesen" 5 || return 1
    pane_keys Up
    pane_wait_for "^ +5 mal ausgelesen" 5 || return 1
    pane_type "0"
    pane_wait_for "^ +6 mal ausgelesen" 5 || return 1
    pane_row 4 | grep -q "^ 0000 " || { echo "  row 4: $(pane_row 4)"; return 1; }
    pane_keys Escape
    pane_next_prompt || return 1
    expect_eq "exit code after ESC" 0 "$PANE_RC" || return 1
    pane_stty_kept
}

# pcsim draws the simulated screen itself: after a resize below 80x25 and back, it is whole.
test_resize_redraws_the_simulated_screen() {
    pane_start 80 25 || return 1
    pane_run "$PCSIM" portblick
    pane_wait_for "1 mal ausgelesen" 5 || return 1
    pane_resize 20 5
    pane_wait_for '^Das Terminal ist 20x$' 5 || return 1
    pane_type x
    pane_resize 80 25
    pane_wait_for "^ +2 mal ausgelesen" 5 || return 1
    expect_eq "row 2" "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F" "$(pane_row 2 | sed 's/ *$//')" || return 1
    expect_eq "row 25" "Ende mit ESC     Auslesen mit jeder anderen Taste." "$(pane_row 25 | sed 's/ *$//')" || return 1
    pane_keys Escape
    pane_next_prompt || return 1
    expect_eq "exit code after ESC" 0 "$PANE_RC" || return 1
    pane_stty_kept
}

# 200 KB pasted: the keyboard buffer keeps 15 keys and drops the rest, so an ESC right after the
# paste ends the viewer within moments, not minutes.
test_pasted_flood_then_esc() {
    pane_start 80 25 || return 1
    pane_run "$PCSIM" portblick
    pane_wait_for "1 mal ausgelesen" 5 || return 1
    head -c 200000 /dev/zero | tr '\0' x >"$PANE_DIR/flood"
    pane_tmux load-buffer "$PANE_DIR/flood"
    pane_tmux paste-buffer -t t
    pane_keys Escape
    pane_next_prompt 10 || return 1
    expect_eq "exit code after ESC" 0 "$PANE_RC" || return 1
    pane_stty_kept
}

# A run ended by Ctrl-C or SIGTERM still writes what it gathered, then ends with 128 + signal.
interrupted_run_writes_its_files() {
    local how=$1 code=$2 out="$PANE_DIR/out-$1"
    mkdir -p "$out"
    pane_start 80 25 || return 1
    pane_run sh -c 'echo $$ >"$1/pid"; exec "$0" --speed 60 --start "2027-03-28 01:56:30" \
        --stats --record "$1/run.edges" --port-log "$1/ports" --clock-log "$1/clock" \
        zeitfang 1 2>"$1/stats"' "$PCSIM" "$out"
    pane_wait_for "^03:00:[0-9]{2} Uhr MESZ$" 10 || return 1
    if [ "$how" = C-c ]; then pane_keys C-c; else kill -TERM "$(cat "$out/pid")"; fi
    pane_next_prompt || return 1
    expect_eq "exit code after $how" "$code" "$PANE_RC" || return 1
    pane_stty_kept || return 1
    grep -Eq '^[0-9.]+ time 03:00:00\.00 ok$' "$out/clock" || { echo "  $how: clock log"; return 1; }
    [ "$(grep -c ' 1$' "$out/run.edges")" -gt 100 ] || { echo "  $how: recording"; return 1; }
    grep -q '^W 0378 FF$' "$out/ports" || { echo "  $how: port log"; return 1; }
    grep -q '^pulses read' "$out/stats" || { echo "  $how: stats"; return 1; }
}

test_ctrl_c_writes_the_files() { interrupted_run_writes_its_files C-c 130; }
test_sigterm_writes_the_files() { interrupted_run_writes_its_files TERM 143; }

check "zeitfang on pcsim: rows, umlaut, ESC" test_receiver_rows
check "zeitfang on pcsim in a taller pane, Ctrl-C" test_taller_pane_keeps_what_stood_above
check "portblick on pcsim: table, help lines, two-code keys, ESC" test_viewer_keys
check "portblick on pcsim: a resize below 80x25 and back" test_resize_redraws_the_simulated_screen
check "portblick on pcsim: a pasted flood, then ESC" test_pasted_flood_then_esc
check "zeitfang on pcsim: Ctrl-C writes the files" test_ctrl_c_writes_the_files
check "zeitfang on pcsim: SIGTERM writes the files" test_sigterm_writes_the_files
pane_finish
