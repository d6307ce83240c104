#!/usr/bin/env bash
# zeitfang --headless on a line that falls silent (the module off, no signal) and comes back:
# one line for the silence, after 20 s without a change, and one at the first change after.
#   silent_line_test.sh ZEITFANG LINE_PLAYER [PHASE]
# PHASE: the play starts at that fraction of a second of this machine's clock, so that beside
# the line player's delay tests (given other phases) no two are woken at the same instants.
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
PHASE=${3:-}

DIR=$(mktemp -d /tmp/zf-silent.XXXXXX)
QUIET_PID=
cleanup() {
    [ -z "$QUIET_PID" ] || { kill "$QUIET_PID" 2>/dev/null; wait "$QUIET_PID" 2>/dev/null; }
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

{
    echo "0.000000 0"
    for t in 1 2 3 27 28 29; do printf '%d.000000 1\n%d.100000 0\n' $t $t; done
} >"$DIR/quiet.edges"
sleep_to_phase "$PHASE"
setsid "$PLAYER" --source serial --quiet "$DIR/quiet.edges" -- "$ZEITFANG" --headless \
    --line /dev/ttyS0:DCD 1 /FILTER /NOADJUST </dev/null >/dev/null 2>"$DIR/quiet.err" &
QUIET_PID=$!
sleep 31
kill -TERM "$(pgrep -P "$QUIET_PID" | head -n 1)" 2>/dev/null
wait "$QUIET_PID"
QUIET_PID=
grep -q '^zeitfang: Die Leitung ist seit 20 s ohne Wechsel, tief: kein Signal, oder der Empfänger ist ab\.$' \
    "$DIR/quiet.err" && grep -q '^zeitfang: Die Leitung wechselt wieder\.$' "$DIR/quiet.err" ||
    { echo "FAIL: no lines for the silent line and its return"; cat "$DIR/quiet.err"; exit 1; }
echo "ok   a line silent for 20 s and back: one line each"
