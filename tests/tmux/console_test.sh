# The console and keyboard of the Linux platform on a real terminal (tmux), through
# console_probe. Usage: console_test.sh PATH_TO_CONSOLE_PROBE
set -u
PROBE=$1
[ -x "$PROBE" ] || { echo "fehlt: $PROBE"; exit 1; }
. "$(dirname "$0")/tmux_pane.sh"

# What console_probe screen leaves in its 25 rows when it starts on the second row of its
# window (the first holds the shell's command line) or on the first of a window that starts
# below the cursor's row: the start row, 30 lines, a wrap at column 80 of row 25 (both scroll),
# then code page 437, a clear to end of line, field widths.
expected_window() {
    printf '%s\n' "ä ß ╔═╗ ÄÖÜ" "$(printf 'x%.0s' $(seq 40))" "  7 -510"
    for i in $(seq 11 30); do echo "Zeile $i"; done
    printf '%74sABCDEF\n' ''
    echo "GHIJ"
}

# Any key ends the probe: exit code 0, the terminal's settings as before.
finish_probe() {
    pane_type "${1:-x}"
    pane_next_prompt || return 1
    expect_eq "exit code" 0 "$PANE_RC" && pane_stty_kept
}

test_screen_fills_an_80x25_terminal() {
    pane_start 80 25 || return 1
    pane_run "$PROBE" screen
    pane_wait_for '^GHIJ$' || return 1
    expect_eq "window" "$(expected_window)" "$(pane_screen)" || return 1
    expect_eq "cursor (from 0)" "29,4" "$(pane_cursor)" || return 1
    finish_probe || return 1
    # Text stood down to the last row: the prompt comes on a fresh row scrolled in below it.
    expect_eq "last row of text after the end" "GHIJ" "$(pane_row 24)" || return 1
    expect_eq "prompt row" "$" "$(pane_row 25 | sed 's/ *$//')"
}

# A taller terminal with room below the cursor: the window starts at the cursor's row, and what
# stands above it stays where it is.
test_window_starts_at_the_cursor_on_a_taller_terminal() {
    pane_start 80 40 || return 1
    pane_run sh -c 'for i in 1 2 3 4 5; do echo "vorher $i"; done; exec "$0" screen' "$PROBE"
    pane_wait_for '^GHIJ$' || return 1
    local screen
    screen=$(pane_screen)
    expect_eq "above the window" "vorher 5" "$(echo "$screen" | sed -n 6p)" || return 1
    expect_eq "window" "$(expected_window)" "$(echo "$screen" | sed -n 7,31p)" || return 1
    expect_eq "below the window" "" "$(echo "$screen" | sed -n '32,$p' | tr -d '\n')" || return 1
    expect_eq "cursor (from 0)" "29,10" "$(pane_cursor)" || return 1
    finish_probe
}

# Near the bottom of a taller terminal the window is its last 25 rows, and only they scroll:
# the rows above stay put.
test_only_the_window_scrolls() {
    pane_start 80 30 || return 1
    pane_run sh -c 'for i in $(seq 1 20); do echo "vorher $i"; done; exec "$0" screen 3' "$PROBE"
    pane_wait_for '^GHIJ$' || return 1
    local screen
    screen=$(pane_screen)
    expect_eq "above the window" "vorher 4" "$(echo "$screen" | sed -n 5p)" || return 1
    # The probe starts on window row 17 (terminal row 22) and writes 4 lines and a wrap there:
    # the window scrolls once.
    expect_eq "start row" "r=17" "$(echo "$screen" | sed -n 21p)" || return 1
    expect_eq "last line" "Zeile 3" "$(echo "$screen" | sed -n 24p)" || return 1
    expect_eq "wrapped" "GHIJ" "$(echo "$screen" | sed -n 30p)" || return 1
    finish_probe
}

# On a wider terminal the columns right of the window are not the PC's: what the shell wrote
# there goes when the program takes the terminal. The PC's clear acts on columns 1 to 80.
test_wider_terminal_clears_right_of_the_window() {
    pane_start 100 25 || return 1
    pane_run sh -c 'for i in $(seq 1 30); do printf "%0100d\n" 0 | tr 0 "#"; done; exec "$0" clear' "$PROBE"
    pane_wait_for '^ende' || return 1
    local screen
    screen=$(pane_screen)
    # "unten" ends in column 80 of row 25: the window has scrolled once, "oben" is gone.
    expect_eq "row 1" "" "$(echo "$screen" | sed -n 1p)" || return 1
    expect_eq "row 24" "ende$(printf '%71s' '')unten" "$(echo "$screen" | sed -n 24p)" || return 1
    expect_eq "rows with '#'" 0 "$(echo "$screen" | grep -c '#')" || return 1
    finish_probe
}

# Back from a stop on a wider terminal, nothing the shell wrote meanwhile is left, right of
# the window either.
test_wider_terminal_after_fg() {
    pane_start 100 25 || return 1
    pane_run "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    pane_type a
    pane_wait_for '^codes: 97$' || return 1
    pane_keys C-z
    pane_next_prompt || return 1
    pane_type "printf '%0100d\\n' 0 0 0 | tr 0 '#'; fg"
    pane_keys Enter
    pane_type b
    pane_wait_for '^codes: 97 98$' || return 1
    local screen
    screen=$(pane_screen)
    expect_eq "rows with '#'" 0 "$(echo "$screen" | grep -c '#')" || { echo "$screen"; return 1; }
    expect_eq "rows with text" 2 "$(echo "$screen" | grep -c .)" || return 1
    finish_probe q
}

# Each key as the PC gives it: 0 and a waiting scan code (shown as "0+") for keys without a
# character. ESC needs the wait after it before the next key comes.
test_keys_arrive_as_pc_codes() {
    pane_start 80 25 || return 1
    pane_run "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    pane_keys F1 Up Home End PPage NPage IC DC F12 M-a
    pane_type 'ä'
    pane_keys Enter BSpace Tab
    pane_keys Escape
    sleep 0.4
    pane_keys F5
    pane_wait_for ' 63$' 5 || return 1
    # The log wraps at column 80 into row 4.
    expect_eq "codes" \
        "codes: 0+ 59 0+ 72 0+ 71 0+ 79 0+ 73 0+ 81 0+ 82 0+ 83 0+ 134 0+ 30 132 13 8 9 27 0+ 63" \
        "$(pane_screen | sed -n 3,4p | tr -d '\n')" || return 1
    finish_probe q
}

# Ctrl-Z gives the terminal back as it was; fg takes raw mode back (a key then arrives at once,
# without Enter and without echo) and draws the window again.
test_stop_and_fg() {
    pane_start 80 25 || return 1
    pane_run "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    pane_type a
    pane_wait_for '^codes: 97$' || return 1
    pane_keys C-z
    pane_next_prompt || return 1
    expect_eq "status of the stopped job" 148 "$PANE_RC" || return 1
    pane_stty_kept || return 1
    pane_type fg
    pane_keys Enter
    pane_wait_for '^codes: 97$' || return 1
    pane_type b
    pane_wait_for '^codes: 97 98$' || return 1
    # Back from the stop, the window is drawn anew: nothing the shell wrote meanwhile is left.
    expect_eq "rows with text" 2 "$(pane_screen | grep -c .)" || return 1
    finish_probe q
}

# Started through a wrapper shell, the wrapper stops first and the shell takes the terminal back
# while the program's own stop is still under way: every fg must still find the program
# running, in raw mode, and its window drawn again.
test_stop_and_fg_through_a_wrapper_shell() {
    pane_start 80 25 || return 1
    pane_run_wrapped "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    local key codes="codes:"
    for key in a b c d; do
        pane_keys C-z
        pane_next_prompt || return 1
        expect_eq "status of the stopped job" 148 "$PANE_RC" || return 1
        pane_stty_kept || return 1
        pane_type fg
        pane_keys Enter
        pane_type "$key"
        codes="$codes $(printf '%d' "'$key")"
        pane_wait_for "^$codes\$" 5 || return 1
    done
    pane_type q
    pane_wait_for 'rc=0$' 5 || return 1
    pane_next_prompt || return 1
    expect_eq "exit code" 0 "$PANE_RC" && pane_stty_kept
}

# Shrunk below 80x25 the window shows one line that says so; enlarged again it is drawn whole
# from the screen the program has, keys and all.
test_resize_redraws() {
    pane_start 80 25 || return 1
    pane_run "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    pane_type a
    pane_wait_for '^codes: 97$' || return 1
    pane_resize 20 5
    pane_wait_for '^Das Terminal ist 20x$' 5 || return 1
    expect_eq "rows with text while too small" 1 "$(pane_screen | grep -c .)" || return 1
    pane_type b
    pane_resize 80 25
    pane_wait_for '^codes: 97 98$' 5 || return 1
    expect_eq "row 1" "pid=" "$(pane_row 1 | cut -c1-4)" || return 1
    expect_eq "rows with text" 2 "$(pane_screen | grep -c .)" || return 1
    finish_probe q
}

test_ctrl_c_restores_and_ends_with_130() {
    pane_start 80 25 || return 1
    pane_run "$PROBE" keys
    pane_wait_for '^codes:' || return 1
    pane_type a
    pane_wait_for '^codes: 97$' || return 1
    pane_keys C-c
    pane_next_prompt || return 1
    expect_eq "exit code" 130 "$PANE_RC" || return 1
    # The prompt comes below the last row with text, not on the cursor's row.
    expect_eq "row 3 after Ctrl-C" "codes: 97" "$(pane_row 3)" || return 1
    expect_eq "prompt row" "$" "$(pane_row 4 | sed 's/ *$//')" || return 1
    pane_stty_kept
}

# SIGTERM and SIGHUP from outside, to the probe's own pid as it shows it.
test_term_and_hup_restore() {
    local sig code
    for sig in TERM:143 HUP:129; do
        code=${sig#*:}
        sig=${sig%:*}
        pane_start 80 25 || return 1
        pane_run "$PROBE" keys
        pane_wait_for '^pid=[0-9]+' || return 1
        kill -"$sig" "$(pane_row 1 | sed 's/^pid=//')"
        pane_next_prompt || return 1
        expect_eq "exit code after $sig" "$code" "$PANE_RC" || return 1
        pane_stty_kept || return 1
    done
}

check "screen fills an 80x25 terminal" test_screen_fills_an_80x25_terminal
check "window starts at the cursor on a taller terminal" test_window_starts_at_the_cursor_on_a_taller_terminal
check "only the window scrolls" test_only_the_window_scrolls
check "a wider terminal: right of the window cleared at the start" test_wider_terminal_clears_right_of_the_window
check "a wider terminal: right of the window cleared after fg" test_wider_terminal_after_fg
check "keys arrive as PC codes" test_keys_arrive_as_pc_codes
check "Ctrl-Z and fg" test_stop_and_fg
check "Ctrl-Z and fg through a wrapper shell, four times" test_stop_and_fg_through_a_wrapper_shell
check "a resize below 80x25 and back redraws" test_resize_redraws
check "Ctrl-C restores, exit 130" test_ctrl_c_restores_and_ends_with_130
check "SIGTERM and SIGHUP restore" test_term_and_hup_restore
pane_finish
