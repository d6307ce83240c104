#!/usr/bin/env bash
# zeitfang --headless as the service unit starts it, before and just after the start: the unit's
# settings left as shipped are refused naming their file; what mends itself (the line's device
# not there yet, the daemon's segment not made yet) is waited for with one log line and a
# STATUS= that says what it waits for, READY=1 only once it runs; a line read upside down is one
# log line. The service manager's socket is bound here by Python, which writes down every
# datagram; the line, where one is played, is the line player's serial stand-in.
#   headless_start_test.sh ZEITFANG LINE_PLAYER CAPTURE
set -u
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
CAPTURE=$(realpath "$3")
. "$(dirname "$0")/service_checks.sh"
scratch_dir headless

# waits_for NAME WHAT-IN-STATUS OPTIONS...: zeitfang started headless with OPTIONS waits for
# something that is not there; after 7 s (two tries) SIGTERM ends it.
waits_for() {
    local name=$1 what=$2
    shift 2
    listen "$DIR/$name.notify" "$DIR/$name.datagrams" || return 1
    NOTIFY_SOCKET=$DIR/$name.notify WATCHDOG_USEC=4000000 "$ZEITFANG" --headless "$@" \
        </dev/null >/dev/null 2>"$DIR/$name.err" &
    local pid=$!
    sleep 7
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    local ok=0
    [ "$status" = 0 ] || { echo "  exit code $status, not 0"; ok=1; }
    [ "$(grep -c 'Warte darauf, neuer Versuch alle 5 s\.$' "$DIR/$name.err")" = 1 ] ||
        { echo "  not one line for the wait"; ok=1; }
    [ "$(tail -n 1 "$DIR/$name.err")" = "zeitfang: beendet durch SIGTERM." ] ||
        { echo "  the last line is not the end's"; ok=1; }
    grep -qxF "STATUS=Warte auf $what" "$DIR/$name.datagrams" ||
        { echo "  no STATUS=Warte auf $what"; ok=1; }
    grep -q '^WATCHDOG=1$' "$DIR/$name.datagrams" || { echo "  no WATCHDOG=1 while waiting"; ok=1; }
    if grep -q 'READY=1' "$DIR/$name.datagrams"; then echo "  READY=1 before it runs"; ok=1; fi
    [ $ok = 0 ] || { sed 's/^/    /' "$DIR/$name.err" "$DIR/$name.datagrams"; }
    return $ok
}

test_bare_headless_names_the_defaults_file() {
    local status=0
    "$ZEITFANG" --headless </dev/null >/dev/null 2>"$DIR/bare.err" || status=$?
    [ "$status" = 2 ] || { echo "  exit code $status, not 2"; return 1; }
    [ "$(wc -l <"$DIR/bare.err")" = 1 ] && grep -q '/etc/default/zeitfang' "$DIR/bare.err" ||
        { echo "  not one line naming /etc/default/zeitfang:"; cat "$DIR/bare.err"; return 1; }
}

test_a_device_not_there_yet_is_waited_for() {
    waits_for device "das Gerät $DIR/ttyUSB9" --line "$DIR/ttyUSB9:DCD" 1 /FILTER
}

test_a_segment_not_made_yet_is_waited_for() {
    local unit key
    for unit in $(seq 200 255); do
        key=$(printf '0x%08x' $((0x4E545030 + unit)))
        ipcs -m | grep -qi "^$key " || break
    done
    waits_for segment "den NTP-Speicherbereich $unit" --ntp-shm "$unit" --line "$DIR/ttyUSB9:DCD" \
        1 /FILTER
}

# What cannot mend itself is refused without a terminal as with one: a file where the socket
# should be.
test_a_file_at_the_sockets_place_is_refused() {
    : >"$DIR/not-a-socket"
    local status=0
    "$ZEITFANG" --headless --ntp-sock "$DIR/not-a-socket" --line "$DIR/ttyUSB9:DCD" 1 /FILTER \
        </dev/null >/dev/null 2>"$DIR/file.err" || status=$?
    [ "$status" = 2 ] || { echo "  exit code $status, not 2"; cat "$DIR/file.err"; return 1; }
    if grep -q 'Warte darauf' "$DIR/file.err"; then echo "  waited for it"; return 1; fi
}

test_a_line_upside_down_is_one_log_line() {
    "$PLAYER" --source serial --invert --quiet "$CAPTURE" -- "$ZEITFANG" --headless \
        --line /dev/ttyS0:DCD 1 /FILTER /NOADJUST </dev/null >/dev/null 2>"$DIR/inverted.err" &
    local pid=$!
    PIDS+=($pid)
    local _
    for _ in $(seq 1 30); do
        grep -q 'Die Leitung ist invertiert' "$DIR/inverted.err" && break
        sleep 0.5
    done
    kill -TERM "$(pgrep -P "$pid" | head -n 1)" 2>/dev/null
    wait "$pid"
    [ "$(grep -c '^zeitfang: Die Leitung ist invertiert (hoch zwischen den Pulsen); sie wird andersherum gelesen\.$' \
        "$DIR/inverted.err")" = 1 ] ||
        { echo "  not one line for the line upside down:"; cat "$DIR/inverted.err"; return 1; }
}

check "unedited settings: refused, naming /etc/default/zeitfang" \
    test_bare_headless_names_the_defaults_file
check "the line's device not there yet: waited for" test_a_device_not_there_yet_is_waited_for
check "the daemon's segment not made yet: waited for" test_a_segment_not_made_yet_is_waited_for
check "a file at the socket's place: refused" test_a_file_at_the_sockets_place_is_refused
check "a line upside down: one log line" test_a_line_upside_down_is_one_log_line
exit $FAILED
