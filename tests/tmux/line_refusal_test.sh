# zeitfang --line refuses what it cannot use, with one German line, exit code 2 and the terminal
# as it was, before the screen is touched; and it gives the device back on every way out.
# The kernel answers for devices this machine lacks or cannot be (ENOENT, ENOTTY); the line
# player's stand-in for the rest (busy, no permission, a line number the chip lacks). The line
# player itself refuses what would lose its outputs or let the command past its stand-in, warns
# where the command went past it all the same, and ends the whole command on SIGTERM and SIGHUP.
# Usage: line_refusal_test.sh LINE_PLAYER ZEITFANG EDGEFILE
set -u
PLAYER=$1
ZEITFANG=$2
EDGES=$3
. "$(dirname "$0")/tmux_pane.sh"


# run_refused LINE_PATTERN PROGRAM ARG...: exit code 2, the terminal's settings kept, and on the
# screen only the command typed, the one line, and the next prompt.
run_refused() {
    local pattern=$1
    shift
    pane_start 100 25 || return 1
    pane_run "${PANE_SANITIZER_ENV[@]}" "$@"
    pane_refused_with "$pattern"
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
    pane_start 100 25 || return 1
    pane_run "$ZEITFANG" --line
    pane_refused_with '^zeitfang: --line: es fehlt der Wert\.$' '^Der Aufruf: zeitfang --help$' || return 1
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
    pane_run "${PANE_SANITIZER_ENV[@]}" "$PLAYER" --device-log "$PANE_DIR/device" "$EDGES" -- "$ZEITFANG" --line "$source" 1 /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    sleep 0.5
    if [ "$how" = ESC ]; then
        pane_keys Escape
    else
        # The pane's shell runs the player, the player runs zeitfang: the signal goes to that one.
        kill -"$how" "$(pane_grandchild)"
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

# player_refused LINE_PATTERN PLAYER_ARG...: the player refuses before the command runs: exit code
# 2, the reason on the first line, and the command never started (it would have opened the
# device, and the device log would have its open).
player_refused() {
    local pattern=$1 status=0
    shift
    rm -f "$PANE_DIR/device" "$PANE_DIR/err"
    "$@" </dev/null >/dev/null 2>"$PANE_DIR/err" || status=$?
    expect_eq "$*: exit code" 2 "$status" || return 1
    if ! head -n 1 "$PANE_DIR/err" | grep -Eq -- "$pattern"; then
        echo "  Meldung: $(head -n 1 "$PANE_DIR/err")"
        echo "  erwartet: $pattern"
        return 1
    fi
    if [ -s "$PANE_DIR/device" ]; then echo "  the command ran:"; cat "$PANE_DIR/device"; return 1; fi
}

test_player_refusals() {
    local line=(--line /dev/ttyS0:DCD 1 /NOADJUST) log=(--device-log "$PANE_DIR/device")
    local output
    for output in --report --pulses --device-log; do
        player_refused "^line-player: $output /nonexistent/out: nicht zu schreiben \(open: ENOENT\)$" \
            "$PLAYER" "$output" /nonexistent/out "$EDGES" -- "$ZEITFANG" "${line[@]}" || return 1
    done
    local scale
    for scale in inf 1e300 0 nan; do
        player_refused "^line-player: --replay-scale braucht einen Faktor von 0.5 bis 2, nicht $scale$" \
            "$PLAYER" "${log[@]}" --replay-scale "$scale" "$EDGES" -- "$ZEITFANG" "${line[@]}" || return 1
    done
    player_refused '^line-player: --gpio-lines braucht eine Zahl von 0 bis 4294967295, nicht 99999999999999999999$' \
        "$PLAYER" "${log[@]}" --gpio-lines 99999999999999999999 "$EDGES" -- "$ZEITFANG" --line /dev/gpiochip0:1 1 || return 1
    # A zeitfang that gains rights as it starts, run by another user than root: the loader would
    # leave out the stand-in, and the real device would be used.
    if [ "$(id -u)" != 0 ] || ! command -v setcap >/dev/null || ! command -v setpriv >/dev/null; then
        echo "  (file capabilities and setuid: not root, or setcap or setpriv missing; left out)"
        return 0
    fi
    local rights="$PANE_DIR/rights" how
    mkdir -p "$rights" && chmod 755 "$PANE_DIR" "$rights"
    # The other user may not reach the checkout (a clone in a private temporary folder).
    cp "$EDGES" "$rights/capture.edges" && chmod 644 "$rights/capture.edges"
    for how in caps setuid; do
        cp "$ZEITFANG" "$rights/zeitfang-$how"
        chmod 755 "$rights/zeitfang-$how"
    done
    chmod u+s "$rights/zeitfang-setuid"
    if ! setcap cap_sys_rawio+ep "$rights/zeitfang-caps" 2>/dev/null; then
        echo "  (this file system keeps no file capabilities; left out)"
        rm -f "$rights/zeitfang-caps"
    fi
    local user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    if [ -e "$rights/zeitfang-caps" ]; then
        player_refused "^line-player: $rights/zeitfang-caps trägt Dateifähigkeiten \(setcap\): der Lader übergeht dann LD_PRELOAD" \
            "${user[@]}" "$PLAYER" "$rights/capture.edges" -- "$rights/zeitfang-caps" "${line[@]}" || return 1
    fi
    player_refused "^line-player: $rights/zeitfang-setuid ist setuid: der Lader übergeht dann LD_PRELOAD" \
        "${user[@]}" "$PLAYER" "$rights/capture.edges" -- "$rights/zeitfang-setuid" "${line[@]}" || return 1
}

# A command that went past the stand-in after all (here: a wrapper that drops LD_PRELOAD) met the
# real device, or none: the player says so, whatever the command's own ending.
test_player_warns() {
    local status=0
    "$PLAYER" --quiet "$EDGES" -- env -u LD_PRELOAD "$ZEITFANG" --line /dev/ttyS0:DCD 1 \
        </dev/null >/dev/null 2>"$PANE_DIR/err" || status=$?
    expect_eq "exit code (zeitfang's own refusal)" 2 "$status" || return 1
    grep -q '^line-player: Warnung: der Befehl hat /dev/ttyS0 nie über die Attrappe geöffnet' "$PANE_DIR/err" ||
        { echo "  no warning:"; cat "$PANE_DIR/err"; return 1; }
}

# The player's stand-in holds through a wrapper that changes directory, the edge file named
# relatively: the line's time is handed on in memory, not as a path.
test_relative_edge_file() {
    pane_start 80 25 || return 1
    cp "$EDGES" "$PANE_DIR/relative.edges"
    rm -f "$PANE_DIR/device"
    pane_run "${PANE_SANITIZER_ENV[@]}" env -C "$PANE_DIR" "$PLAYER" --device-log device relative.edges -- \
        sh -c 'cd / && exec "$@"' sh "$ZEITFANG" --line /dev/ttyS0:DCD 1 /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    pane_keys Escape
    pane_next_prompt || return 1
    expect_eq "exit code (ESC)" 1 "$PANE_RC" || return 1
    grep -q ' open /dev/ttyS0$' "$PANE_DIR/device" || { echo "  not opened through the stand-in"; return 1; }
}

# A GPIO line without an interrupt (the kernel answers the edge request with ENODEV) is taken
# without edges and polled: the program reads the pulses.
test_gpio_polled() {
    pane_start 80 25 || return 1
    rm -f "$PANE_DIR/device" "$PANE_DIR/report"
    pane_run "${PANE_SANITIZER_ENV[@]}" "$PLAYER" --silent --report "$PANE_DIR/report" --device-log "$PANE_DIR/device" \
        "$EDGES" -- "$ZEITFANG" --line /dev/gpiochip0:17 1 /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    sleep 4
    pane_keys Escape
    pane_next_prompt || return 1
    expect_eq "exit code (ESC)" 1 "$PANE_RC" || return 1
    grep -q ' GPIO_V2_GET_LINE_IOCTL line 17 input$' "$PANE_DIR/device" ||
        { echo "  the line was not taken without edges:"; cat "$PANE_DIR/device"; return 1; }
    local seen
    seen=$(awk '$1 == "pulses_seen" { print $2 }' "$PANE_DIR/report")
    [ "${seen:-0}" -ge 3 ] || { echo "  pulses seen by the program's reads: ${seen:-none}"; return 1; }
}

# player_ended_by SIGNAL CODE: the player, running zeitfang through a wrapper shell that stays
# (sh -c 'zeitfang ...; echo'), gets the signal: the whole command ends, the terminal is as it
# was, the device is given back, and no zeitfang is left running.
player_ended_by() {
    local sig=$1 code=$2
    pane_start 80 25 || return 1
    rm -f "$PANE_DIR/device"
    pane_run "${PANE_SANITIZER_ENV[@]}" "$PLAYER" --quiet --device-log "$PANE_DIR/device" "$EDGES" -- \
        sh -c '"$@"; echo "after zeitfang"' sh "$ZEITFANG" --line /dev/parport0 1 /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    local shell player program
    shell=$(pane_tmux display-message -p -t t '#{pane_pid}')
    player=$(pgrep -P "$shell")
    program=$(pgrep -P "$(pgrep -P "$player")")
    [ -n "$program" ] || { echo "  no zeitfang under the wrapper"; return 1; }
    kill -"$sig" "$player"
    pane_next_prompt || return 1
    expect_eq "SIG$sig to the player: exit code" "$code" "$PANE_RC" || return 1
    pane_stty_kept || return 1
    sleep 0.2
    # Ended, or a zombie left for whoever adopted it after the wrapper's end.
    local state
    state=$(awk '{ print $3 }' "/proc/$program/stat" 2>/dev/null)
    if [ -n "$state" ] && [ "$state" != Z ]; then
        echo "  zeitfang runs on after the player ended"
        kill -KILL "$program"
        return 1
    fi
    tail -n 2 "$PANE_DIR/device" | grep -q PPRELEASE || { echo "  device not released:"; tail -n 3 "$PANE_DIR/device"; return 1; }
}

test_player_signals() {
    player_ended_by TERM 143 || return 1
    player_ended_by HUP 129 || return 1
}

check "refusals: the reason, exit code 2, the terminal as it was" test_refusals
check "the device given back at ESC, SIGTERM, SIGHUP and SIGINT" test_ways_out
check "line-player refuses unwritable outputs, bad numbers, a command the loader gives rights" test_player_refusals
check "line-player warns when the command went past its stand-in" test_player_warns
check "a relative edge file through a wrapper that changes directory" test_relative_edge_file
check "a GPIO line without an interrupt is polled" test_gpio_polled
check "SIGTERM and SIGHUP to line-player end the whole command" test_player_signals
pane_finish
