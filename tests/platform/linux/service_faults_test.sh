#!/usr/bin/env bash
# zeitfang's service surfaces under faults, the real binary as a service manager or a careless
# user starts it: standard error closed, an option after the DOS words, control characters in a
# path the log prints. The line is the line player's serial stand-in playing capture a (a path
# in this test's own folder where nothing must be opened at all); the time daemon's and the
# service manager's sockets are bound here by Python, which writes down every datagram.
#   service_faults_test.sh ZEITFANG LINE_PLAYER CAPTURE
set -u
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
CAPTURE=$(realpath "$3")
. "$(dirname "$0")/service_checks.sh"
scratch_dir faults

expect_eq() {
    [ "$2" = "$3" ] && return 0
    echo "  $1: expected '$2', got '$3'"
    return 1
}

# deaf SOCKET: a datagram socket bound at SOCKET that reads nothing, its queue already full (as
# a service manager's that hangs). Ready when this returns.
deaf() {
    rm -f "$1" "$1.full"
    "$PYTHON" - "$1" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
t = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
t.setblocking(False)
try:
    while True:
        t.sendto(b"x", sys.argv[1])
except BlockingIOError:
    pass
open(sys.argv[1] + ".full", "w").close()
time.sleep(3600)
PY
    PIDS+=($!)
    local _
    for _ in $(seq 1 50); do [ -e "$1.full" ] && return 0; sleep 0.05; done
    echo "  the socket $1 was not filled"
    return 1
}

# service NAME [VAR=VALUE...] [-- ZEITFANG_OPTION...]: zeitfang --headless on the serial
# stand-in playing capture a, with that environment; its log in $DIR/NAME.err, the player's pid
# in $DIR/NAME.pid.
service() {
    local name=$1
    shift
    local env=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    env "${env[@]}" "$PLAYER" --quiet "$CAPTURE" -- "$ZEITFANG" --headless "$@" \
        --line /dev/ttyS0:DCD 1 /FILTER </dev/null >"$DIR/$name.out" 2>"$DIR/$name.err" &
    echo $! >"$DIR/$name.pid"
    PIDS+=($!)
}

# The program under the player, zeitfang's pid once it runs.
zeitfang_of() {
    local player=$1 _ pid
    for _ in $(seq 1 50); do
        pid=$(pgrep -P "$player" | head -n 1)
        [ -n "$pid" ] && { echo "$pid"; return 0; }
        sleep 0.05
    done
    return 1
}

# wait_for_line FILE REGEX [SECS]: until a line of FILE matches.
wait_for_line() {
    local file=$1 pattern=$2 tenths=$((${3:-10} * 10)) _
    for _ in $(seq 1 "$tenths"); do
        grep -Eq -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "  no line '$pattern' in $file within ${3:-10} s:"
    sed 's/^/    /' "$file" 2>/dev/null
    return 1
}

# Standard error (or all three) closed: the time daemon's socket would take descriptor 2, and
# the refusal of the missing device would arrive there as a datagram.
test_closed_descriptors() {
    listen "$DIR/daemon.sock" "$DIR/daemon.log" || return 1
    local how status
    for how in '2>&-' '<&- >&- 2>&-'; do
        status=0
        eval '"$ZEITFANG" --ntp-sock "$DIR/daemon.sock" --line "$DIR/ttyS9:DCD" 1 /FILTER' "$how" ||
            status=$?
        expect_eq "exit code with $how" 2 "$status" || return 1
    done
    sleep 0.3
    if [ -s "$DIR/daemon.log" ]; then
        echo "  the time daemon's socket received:"
        sed 's/^/    /' "$DIR/daemon.log"
        return 1
    fi
}

# An option after the DOS words is refused by name before anything is opened: the time daemon
# hears nothing, no device is opened, nothing is set.
test_option_after_dos_words() {
    listen "$DIR/daemon.sock" "$DIR/daemon.log" || return 1
    local status=0
    timeout 10 "$ZEITFANG" --line "$DIR/ttyS9:DCD" 1 /FILTER --ntp-sock "$DIR/daemon.sock" \
        </dev/null >"$DIR/out" 2>"$DIR/err" || status=$?
    expect_eq "exit code" 2 "$status" || return 1
    expect_eq "the refusal" \
        "zeitfang: »--ntp-sock« nach dem DOS-Wort »1«: die Optionen stehen vor den DOS-Wörtern."$'\n'"Der Aufruf: zeitfang --help" \
        "$(cat "$DIR/err")" || return 1
    sleep 0.3
    [ ! -s "$DIR/daemon.log" ] || { echo "  the time daemon heard: $(cat "$DIR/daemon.log")"; return 1; }
}

# A path with ESC [31m and a line feed in it: the log shows each as '?', one line for the start.
test_control_characters_in_the_log() {
    local line=$'/dev/tty\e[31mS\n0:DCD'
    "$PLAYER" --quiet "$CAPTURE" -- "$ZEITFANG" --headless --line "$line" 1 /NOADJUST \
        </dev/null >"$DIR/out" 2>"$DIR/err" &
    local player=$!
    PIDS+=($player)
    wait_for_line "$DIR/err" 'gestartet' 5 || return 1
    kill -TERM "$(zeitfang_of "$player")"
    wait "$player"
    if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$DIR/err"; then
        echo "  a control character in the log:"
        cat -A "$DIR/err" | sed 's/^/    /'
        return 1
    fi
    grep -q '^zeitfang: ohne Terminal gestartet, der Empfänger an --line /dev/tty?\[31mS?0:DCD;' \
        "$DIR/err" || { echo "  no start line naming the line:"; sed 's/^/    /' "$DIR/err"; return 1; }
}

# A service manager that reads nothing: its queue is full before zeitfang starts. The receiver
# goes on (a datagram never waits), the log says so once, and SIGTERM ends the run within 2 s
# with its closing lines.
test_deaf_manager() {
    deaf "$DIR/deaf.sock" || return 1
    listen "$DIR/daemon.sock" "$DIR/daemon.log" || return 1
    service deaf NOTIFY_SOCKET="$DIR/deaf.sock" WATCHDOG_USEC=200000 -- --ntp-sock "$DIR/daemon.sock"
    local player
    player=$(cat "$DIR/deaf.pid")
    wait_for_line "$DIR/deaf.err" 'Warte auf Synchronisation' 5 || return 1
    sleep 2
    kill -TERM "$(zeitfang_of "$player")"
    local began=$SECONDS _ ended=
    for _ in $(seq 1 30); do
        kill -0 "$player" 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    [ -n "$ended" ] || { echo "  still running 3 s after SIGTERM:"; sed 's/^/    /' "$DIR/deaf.err"; return 1; }
    wait "$player"
    expect_eq "exit code" 0 "$?" || return 1
    [ $((SECONDS - began)) -le 2 ] || { echo "  ended $((SECONDS - began)) s after SIGTERM"; return 1; }
    expect_eq "lines about the full queue" 1 \
        "$(grep -c "^zeitfang: NOTIFY_SOCKET $DIR/deaf.sock: der Dienstverwalter liest nicht mit" "$DIR/deaf.err")" || return 1
    expect_eq "the closing lines" "zeitfang: beendet durch SIGTERM.|zeitfang: 0 Zeitproben an $DIR/daemon.sock, 0 davon verloren." \
        "$(tail -n 2 "$DIR/deaf.err" | paste -sd '|')"
}

# NOTIFY_SOCKET and WATCHDOG_USEC that cannot be used: one line each naming the variable and its
# value, and the run goes on. WATCHDOG_USEC=1 would ask for a ping every half microsecond.
test_unusable_environment() {
    listen "$DIR/manager.sock" "$DIR/manager.log" || return 1
    : >"$DIR/plain-file"
    local long="/tmp/$(printf 'x%.0s' $(seq 1 120))"
    service watchdog NOTIFY_SOCKET="$DIR/manager.sock" WATCHDOG_USEC=1
    service missing NOTIFY_SOCKET="$DIR/no-such.sock" WATCHDOG_USEC=400000
    service file NOTIFY_SOCKET="$DIR/plain-file" WATCHDOG_USEC=400000
    service relative NOTIFY_SOCKET=run/notify WATCHDOG_USEC=400000
    service long NOTIFY_SOCKET="$long"
    service huge NOTIFY_SOCKET="$DIR/manager.sock" WATCHDOG_USEC=99999999999999999999
    local name
    for name in watchdog missing file relative long huge; do
        wait_for_line "$DIR/$name.err" 'Warte auf Synchronisation' 5 || return 1
    done
    sleep 10
    for name in watchdog missing file relative long huge; do
        kill -TERM "$(zeitfang_of "$(cat "$DIR/$name.pid")")"
        wait "$(cat "$DIR/$name.pid")"
    done
    local datagrams
    datagrams=$(wc -l <"$DIR/manager.log")
    echo "  WATCHDOG_USEC=1 and a huge one: $datagrams datagrams in 10 s"
    [ "$datagrams" -le 100 ] || { sort "$DIR/manager.log" | uniq -c | head; return 1; }
    local case var value
    for case in "watchdog WATCHDOG_USEC 1" "huge WATCHDOG_USEC 99999999999999999999" \
        "missing NOTIFY_SOCKET $DIR/no-such.sock" "file NOTIFY_SOCKET $DIR/plain-file" \
        "relative NOTIFY_SOCKET run/notify" "long NOTIFY_SOCKET $long"; do
        read -r name var value <<<"$case"
        expect_eq "$name: lines naming $var $value" 1 \
            "$(grep -cF "zeitfang: $var $value: " "$DIR/$name.err")" || { cat "$DIR/$name.err"; return 1; }
        expect_eq "$name: lines naming NOTIFY_SOCKET or WATCHDOG_USEC" 1 \
            "$(grep -cE 'NOTIFY_SOCKET|WATCHDOG_USEC' "$DIR/$name.err")" || { cat "$DIR/$name.err"; return 1; }
    done
}

# --status and --record refuse at the start whatever they would replace, write through or block
# on, and one file named twice: exit 2 within 5 s, one line with words, every file as it was.
test_unfit_outputs() {
    mknod "$DIR/null" c 1 3 || return 1
    mkfifo "$DIR/fifo"
    echo keep >"$DIR/keep"
    echo precious >"$DIR/target"
    ln -s "$DIR/target" "$DIR/link"
    local only='; zeitfang schreibt nur eine gewöhnliche Datei oder legt sie an\.$'
    local case options pattern status
    while IFS='|' read -r options pattern; do
        status=0
        # shellcheck disable=SC2086
        timeout 5 "$PLAYER" --quiet "$CAPTURE" -- "$ZEITFANG" --headless $options \
            --line /dev/ttyS0:DCD 1 /FILTER </dev/null >/dev/null 2>"$DIR/err" || status=$?
        expect_eq "$options: exit code" 2 "$status" || { cat "$DIR/err"; return 1; }
        head -n 1 "$DIR/err" | grep -Eq -- "$pattern" ||
            { echo "  $options: '$(head -n 1 "$DIR/err")', expected '$pattern'"; return 1; }
    done <<EOF_CASES
--status $DIR/null|^zeitfang: --status $DIR/null: das ist eine Gerätedatei$only
--record $DIR/fifo|^zeitfang: --record $DIR/fifo: das ist eine benannte Pipe \(FIFO\)$only
--record $DIR/link|^zeitfang: --record $DIR/link: das ist ein symbolischer Verweis$only
--status $DIR/keep --record $DIR/keep|^zeitfang: --record und --status nennen eine Datei: $DIR/keep\.$
--record $DIR/r --status $DIR/r.1|^zeitfang: --record \(die ältere Aufnahme\) und --status nennen eine Datei: $DIR/r\.1\.$
EOF_CASES
    [ -c "$DIR/null" ] || { echo "  $DIR/null is no character device any more"; return 1; }
    [ -p "$DIR/fifo" ] || { echo "  $DIR/fifo is no FIFO any more"; return 1; }
    expect_eq "the file named twice" keep "$(cat "$DIR/keep")" || return 1
    expect_eq "the link's target" precious "$(cat "$DIR/target")" || return 1
    [ ! -e "$DIR/r" ] && [ ! -e "$DIR/r.1" ] || { echo "  a file was made"; return 1; }
}

# --record: the header on file at the start, the edges within a few seconds (a run killed then
# leaves them), and a restart goes on in the same file after a mark.
test_record_kept() {
    local run
    for run in 1 2; do
        service "record$run" -- --record "$DIR/line.edges"
        wait_for_line "$DIR/line.edges" '^# zeitfang --record: the line --line /dev/ttyS0:DCD ' 3 ||
            return 1
        [ $run = 2 ] || sleep 7
        if [ $run = 1 ]; then
            local edges
            edges=$(grep -c '^[0-9]' "$DIR/line.edges")
            [ "$edges" -ge 8 ] || { echo "  $edges edge lines on file after 7 s"; return 1; }
            cp "$DIR/line.edges" "$DIR/first.edges"
        else
            wait_for_line "$DIR/line.edges" '^# zeitfang --record again after a restart: ' 3 || return 1
        fi
        kill -KILL "$(zeitfang_of "$(cat "$DIR/record$run.pid")")"
        wait "$(cat "$DIR/record$run.pid")"
    done
    cmp -s "$DIR/first.edges" <(head -c "$(stat -c %s "$DIR/first.edges")" "$DIR/line.edges") ||
        { echo "  the first run's recording was not kept as it was"; return 1; }
}

check "descriptors 0-2 closed: a refusal's text never reaches the time daemon" test_closed_descriptors
check "an option after the DOS words: refused by name, nothing opened" test_option_after_dos_words
check "control characters in a path: '?' in the log" test_control_characters_in_the_log
check "a manager that reads nothing: no stall, told once, SIGTERM ends it within 2 s" test_deaf_manager
check "NOTIFY_SOCKET and WATCHDOG_USEC unusable: one line each, no flood" test_unusable_environment
check "--status and --record: no device, FIFO, link or one file twice" test_unfit_outputs
check "--record: on file at once, kept over a restart" test_record_kept
exit $FAILED
