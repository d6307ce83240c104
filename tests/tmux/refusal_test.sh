# zeitfang and portblick refuse to start, with one German line on standard error and exit code 2,
# changing nothing: without a terminal, on a terminal smaller than 80x25, and without the right
# to their I/O ports. Usage: refusal_test.sh IOPERM_CHECK ZEITFANG [PORTBLICK]
#
# Only where this machine refuses the port right are the programs started on a fit terminal:
# with the right they would write to real ports.
set -u
IOPERM_CHECK=$1
ZEITFANG=$2
PORTBLICK=${3:-}
. "$(dirname "$0")/tmux_pane.sh"

# run_refused LINE_PATTERN PROGRAM ARG...: started in the pane, the program ends with exit code
# 2 and the line, and writes nothing else.
run_refused() {
    local pattern=$1
    shift
    pane_run "$@"
    pane_refused_with "$pattern"
}

# run_wrong LINE_PATTERN PROGRAM ARG...: as run_refused, for a command line the program cannot
# take: the line, then where the usage is.
run_wrong() {
    local pattern=$1
    shift
    pane_run "$@"
    pane_refused_with "$pattern" '^Der Aufruf: zeitfang --help$'
}

# Standard input or output elsewhere than the terminal; standard error goes to a file.
test_not_a_terminal() {
    local prog redirect
    pane_start 80 25 || return 1
    for prog in "$ZEITFANG" ${PORTBLICK:+"$PORTBLICK"}; do
        for redirect in '</dev/null' '>"$1/out"'; do
            rm -f "$PANE_DIR/out" "$PANE_DIR/err"
            pane_run sh -c "exec \"\$0\" 1 $redirect 2>\"\$1/err\"" "$prog" "$PANE_DIR"
            pane_next_prompt || return 1
            expect_eq "$(basename "$prog") $redirect: exit code" 2 "$PANE_RC" || return 1
            pane_stty_kept || return 1
            expect_eq "standard output" "" "$(cat "$PANE_DIR/out" 2>/dev/null)" || return 1
            expect_eq "lines on standard error" 1 "$(wc -l < "$PANE_DIR/err")" || return 1
            grep -q "^$(basename "$prog"): Standardeingabe und Standardausgabe müssen ein Terminal sein.$" \
                "$PANE_DIR/err" || { cat "$PANE_DIR/err"; return 1; }
        done
    done
}

test_terminal_too_small() {
    local size
    for size in "79 25" "80 24"; do
        pane_start $size || return 1
        run_refused "^zeitfang: Das Terminal ist ${size/ /x} Zeichen groß, nötig sind mindestens 80x25" \
            "$ZEITFANG" 1 || return 1
    done
}

test_ports_refused() {
    pane_start 80 25 || return 1
    local reason="der Kernel bietet keinen Zugriff auf E/A-Ports \(ioperm: ENOSYS\)|das System verweigert das Recht"
    run_refused "^zeitfang: Kein Zugriff auf die E/A-Ports 378h-379h: ($reason)" "$ZEITFANG" 1 || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: Kein Zugriff auf die E/A-Ports 378h-379h: " "$ZEITFANG" || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: Kein Zugriff auf die E/A-Ports 278h-279h: " "$ZEITFANG" LPT1 /NOSYNC || return 1
    if [ -n "$PORTBLICK" ]; then
        pane_start 80 25 || return 1
        run_refused "^portblick: Kein Zugriff auf die E/A-Ports 000h-6FFh: ($reason)" "$PORTBLICK" || return 1
    fi
}

# The time daemon's output is tried before the terminal and the ports: no socket, nobody at it,
# no segment. One line naming the output and the reason, exit 2, the terminal as it was.
test_time_daemon_refused() {
    local unit=254
    while ipcs -m 2>/dev/null | grep -qi "^$(printf '0x%08x' $((0x4E545030 + unit))) "; do
        unit=$((unit - 1))
    done
    : >"$PANE_DIR/plain-file"
    pane_start 80 25 || return 1
    run_refused "^zeitfang: --ntp-sock /nowhere/dcf\.sock: dort ist kein Socket \(ENOENT\)\.$" \
        "$ZEITFANG" --ntp-sock /nowhere/dcf.sock 1 /FILTER || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: --ntp-sock $PANE_DIR/plain-file: dort ist eine gewöhnliche Datei, kein Socket\.$" \
        "$ZEITFANG" --ntp-sock "$PANE_DIR/plain-file" 1 || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: --ntp-sock $PANE_DIR: dort ist ein Verzeichnis, kein Socket\.$" \
        "$ZEITFANG" --ntp-sock "$PANE_DIR" 1 || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: --ntp-shm $unit: kein Segment mit dem Schlüssel 0x[0-9A-F]{8} \(ENOENT\); der Zeitdienst legt es an\.$" \
        "$ZEITFANG" --ntp-shm $unit 1 || return 1
    pane_start 80 25 || return 1
    run_wrong "^zeitfang: --ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »x«\.$" \
        "$ZEITFANG" --ntp-shm x 1 || return 1
}

# The Linux-style options: an unknown or mistyped one is refused by name before anything else
# (it must never become the port word), "=" gives a value as well as the next word does, and
# --help and --version answer on standard output with exit code 0, with or without a terminal.
test_option_words() {
    pane_start 80 25 || return 1
    run_wrong "^zeitfang: unbekannte Option »--ntp-scok«\.$" "$ZEITFANG" --ntp-scok /run/x 1 || return 1
    # What was typed is quoted without its control characters: one line, no colour.
    pane_start 80 25 || return 1
    run_wrong "^zeitfang: unbekannte Option »--x\?\[31mrot\?y«\.$" "$ZEITFANG" $'--x\e[31mrot\ny' 1 || return 1
    "$ZEITFANG" --ntp-sock $'/nowhere/a\nb\e[2J' </dev/null 2>"$PANE_DIR/err"
    expect_eq "control characters without a terminal: exit code" 2 $? || return 1
    expect_eq "their line" "zeitfang: --ntp-sock /nowhere/a?b?[2J: dort ist kein Socket (ENOENT)." \
        "$(cat "$PANE_DIR/err")" || return 1
    pane_start 80 25 || return 1
    run_refused "^zeitfang: --line /nowhere/ttyS9:DCD: " "$ZEITFANG" --line=/nowhere/ttyS9:DCD 1 || return 1
    local word
    for word in --help --version; do
        rm -f "$PANE_DIR/out" "$PANE_DIR/err"
        "$ZEITFANG" $word </dev/null >"$PANE_DIR/out" 2>"$PANE_DIR/err"
        expect_eq "$word without a terminal: exit code" 0 $? || return 1
        expect_eq "$word: standard error" "" "$(cat "$PANE_DIR/err")" || return 1
    done
    grep -q '^zeitfang [0-9][0-9.]*$' "$PANE_DIR/out" || { cat "$PANE_DIR/out"; return 1; }
    "$ZEITFANG" --help </dev/null | grep -q -- '^  --ntp-sock PFAD' || return 1
    "$ZEITFANG" --ntp-scok x </dev/null 2>"$PANE_DIR/err"
    expect_eq "unknown option without a terminal: exit code" 2 $? || return 1
    expect_eq "its lines" "zeitfang: unbekannte Option »--ntp-scok«."$'\n'"Der Aufruf: zeitfang --help" \
        "$(cat "$PANE_DIR/err")" || return 1
    # A status file or a recording that cannot be written is refused before the port is asked
    # for, with or without a terminal.
    local opt
    for opt in --status --record; do
        "$ZEITFANG" --headless $opt "$PANE_DIR/none/x" 1 /FILTER </dev/null >/dev/null 2>"$PANE_DIR/err"
        expect_eq "$opt unwritable: exit code" 2 $? || return 1
        expect_eq "its line" "zeitfang: $opt $PANE_DIR/none/x: das Verzeichnis gibt es nicht (ENOENT)." \
            "$(cat "$PANE_DIR/err")" || return 1
    done
    # Refused later (here the line), the start leaves the user's files as they were.
    echo "data" >"$PANE_DIR/kept"
    "$ZEITFANG" --headless --record "$PANE_DIR/kept" --status "$PANE_DIR/kept" \
        --line /nowhere/ttyS9:DCD 1 </dev/null >/dev/null 2>"$PANE_DIR/err"
    expect_eq "a refused start: exit code" 2 $? || return 1
    expect_eq "the file given to --record and --status" data "$(cat "$PANE_DIR/kept")" || return 1
    pane_start 80 25 || return 1
    pane_run "$ZEITFANG" --help
    pane_next_prompt || return 1
    expect_eq "--help on a terminal: exit code" 0 "$PANE_RC" || return 1
    pane_stty_kept || return 1
    pane_screen | grep -q '^Beenden mit ESC, ohne Terminal mit SIGTERM' || { pane_screen; return 1; }
}

check "refused without a terminal" test_not_a_terminal
check "the options' words: unknown ones refused, --opt=VALUE, --help, --version" test_option_words
check "refused an unreachable time daemon" test_time_daemon_refused
check "refused on a terminal below 80x25" test_terminal_too_small
if "$IOPERM_CHECK" >/dev/null; then
    echo "skip refused the I/O ports: this machine grants them, and the programs would use them"
else
    check "refused the I/O ports" test_ports_refused
fi
pane_finish
