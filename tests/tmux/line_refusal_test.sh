# zeitfang --line refuses what it cannot use, with one German line, exit code 2 and the terminal
# as it was, before the screen is touched; and it gives the device back on every way out.
# The kernel answers for devices this machine lacks or cannot be (ENOENT, ENOTTY); the line
# player's stand-in for the rest (busy, no permission, a line number the chip lacks).
# Usage: line_refusal_test.sh LINE_PLAYER ZEITFANG EDGEFILE
set -u
PLAYER=$1
ZEITFANG=$2
EDGES=$3
. "$(dirname "$0")/tmux_pane.sh"

# The pane's shell starts with an empty environment; a sanitizer build's options go along, so
# that its runtime accepts the player's library loaded before it.
RUN=()
if [ -n "${ASAN_OPTIONS:-}" ]; then RUN=(env "ASAN_OPTIONS=$ASAN_OPTIONS"); fi

# run_refused LINE_PATTERN PROGRAM ARG...: exit code 2, the terminal's settings kept, and on the
# screen only the command typed, the one line, and the next prompt.
run_refused() {
    local pattern=$1
    shift
    pane_start 100 25 || return 1
    pane_run "${RUN[@]}" "$@"
    pane_next_prompt || return 1
    expect_eq "exit code" 2 "$PANE_RC" || return 1
    pane_stty_kept || return 1
    local screen
    screen=$(pane_lines | sed '/^$/d')
    expect_eq "rows on the screen" 3 "$(echo "$screen" | wc -l)" || { echo "$screen"; return 1; }
    if ! echo "$screen" | sed -n 2p | grep -Eq -- "$pattern"; then
        echo "  Meldung: $(echo "$screen" | sed -n 2p)"
        echo "  erwartet: $pattern"
        return 1
    fi
}


test_refusals() {
    local p='^zeitfang: --line '
    run_refused "${p}/dev/parport9: das Gerät gibt es nicht \(open: ENOENT\)\.$" \
        "$ZEITFANG" --line /dev/parport9 1 || return 1
    run_refused "${p}/dev/null: kein Parallelport \(ppdev\); .* \(PPEXCL: ENOTTY\)\.$" \
        "$ZEITFANG" --line /dev/null 1 || return 1
    run_refused "${p}/dev/null:DCD: keine serielle Schnittstelle mit Modemleitungen \(TIOCMGET: ENOTTY\)\.$" \
        "$ZEITFANG" --line /dev/null:DCD || return 1
    run_refused "${p}/dev/null:4: kein GPIO-Chip \(GPIO_GET_CHIPINFO_IOCTL: ENOTTY\)\.$" \
        "$ZEITFANG" --line /dev/null:4 || return 1
    run_refused "${p}/dev/parport0: belegt: .* \(PPCLAIM: EBUSY\)\.$" \
        "$PLAYER" --quiet --busy "$EDGES" -- "$ZEITFANG" --line /dev/parport0 1 || return 1
    run_refused "${p}/dev/ttyS0:DCD: belegt: .* \(open: EBUSY\)\.$" \
        "$PLAYER" --quiet --busy "$EDGES" -- "$ZEITFANG" --line /dev/ttyS0:DCD 1 || return 1
    run_refused "${p}/dev/gpiochip0:17: die Leitung 17 ist belegt: .*\(GPIO_V2_GET_LINE_IOCTL: EBUSY\)\.$" \
        "$PLAYER" --quiet --busy "$EDGES" -- "$ZEITFANG" --line /dev/gpiochip0:17 1 || return 1
    run_refused "${p}/dev/parport0: keine Berechtigung; Zugriff gibt die Gruppe lp .*\(open: EACCES\)\.$" \
        "$PLAYER" --quiet --denied "$EDGES" -- "$ZEITFANG" --line /dev/parport0 || return 1
    run_refused "${p}/dev/ttyS0:RI: keine Berechtigung; Zugriff gibt die Gruppe dialout .*\(open: EACCES\)\.$" \
        "$PLAYER" --quiet --denied "$EDGES" -- "$ZEITFANG" --line /dev/ttyS0:RI || return 1
    run_refused "${p}/dev/gpiochip0:3: keine Berechtigung; Zugriff gibt die Gruppe gpio .*\(open: EACCES\)\.$" \
        "$PLAYER" --quiet --denied "$EDGES" -- "$ZEITFANG" --line /dev/gpiochip0:3 || return 1
    run_refused "${p}/dev/gpiochip0:17: der Chip gpiochip0 hat 8 Leitungen, 0 bis 7\.$" \
        "$PLAYER" --quiet --gpio-lines 8 "$EDGES" -- "$ZEITFANG" --line /dev/gpiochip0:17 || return 1
    run_refused '^zeitfang: --line: es fehlt der Wert\.$' "$ZEITFANG" --line || return 1
    run_refused "${p}/tmp: das ist ein Verzeichnis \(open: EISDIR\)\.$" "$ZEITFANG" --line /tmp 1 || return 1
    # What was typed is quoted without its control characters: one line, no colour.
    run_refused "${p}/dev/x\?\[31my\?z: das Gerät gibt es nicht \(open: ENOENT\)\.$" \
        "$ZEITFANG" --line $'/dev/x\e[31my\nz' 1 || return 1
    "$PLAYER" --source $'x\e[31m\ny' "$EDGES" -- "$ZEITFANG" 2>"$PANE_DIR/err"
    expect_eq "line-player: exit code" 2 $? || return 1
    expect_eq "line-player: its line" "line-player: --source ist parport, serial oder gpio, nicht x?[31m?y" \
        "$(head -1 "$PANE_DIR/err")" || return 1
    run_refused "${p}:DCD: es fehlt der Pfad des Geräts .*\.$" "$ZEITFANG" --line :DCD 1 || return 1
}

# way_out SOURCE HOW LAST_CALLS: zeitfang started on the stand-in, ended by HOW (ESC, or a
# signal sent to it), ends with the expected code and gives the device back.
way_out() {
    local source=$1 how=$2 code=$3 release=$4
    pane_start 80 25 || return 1
    rm -f "$PANE_DIR/device"
    pane_run "${RUN[@]}" "$PLAYER" --device-log "$PANE_DIR/device" "$EDGES" -- "$ZEITFANG" --line "$source" 1 /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    sleep 0.5
    if [ "$how" = ESC ]; then
        pane_keys Escape
    else
        # The pane's shell runs the player, the player runs zeitfang: the signal goes to that one.
        local shell player program
        shell=$(pane_tmux display-message -p -t t '#{pane_pid}')
        player=$(pgrep -P "$shell")
        program=$(pgrep -P "$player")
        kill -"$how" "$program"
    fi
    pane_next_prompt || return 1
    expect_eq "$source after $how: exit code" "$code" "$PANE_RC" || return 1
    pane_stty_kept || return 1
    local calls
    calls=$(sed 's/^[0-9.]* //' "$PANE_DIR/device" | tail -n "$(echo "$release" | tr '|' '\n' | wc -l)" | paste -sd '|')
    expect_eq "$source after $how: the last calls" "$release" "$calls"
}

test_ways_out() {
    way_out /dev/parport0 ESC 1 'PPFCONTROL control 0C|PPRELEASE|close (the port is released if still claimed)' || return 1
    way_out /dev/parport0 TERM 143 'PPFCONTROL control 0C|PPRELEASE|close (the port is released if still claimed)' || return 1
    way_out /dev/parport0 HUP 129 'PPFCONTROL control 0C|PPRELEASE|close (the port is released if still claimed)' || return 1
    way_out /dev/ttyS0:CTS TERM 143 'TIOCNXCL|close' || return 1
    way_out /dev/gpiochip0:5 INT 130 'close line' || return 1
}

check "refusals: the reason, exit code 2, the terminal as it was" test_refusals
check "the device given back at ESC, SIGTERM, SIGHUP and SIGINT" test_ways_out
pane_finish
