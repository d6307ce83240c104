#!/usr/bin/env bash
# zeitfang --headless under a service manager that reads nothing: its notify socket bound, never
# read, WATCHDOG_USEC=2000000 (a ping a second fills the queue of ten within ten seconds). The
# receiver goes on regardless: the minutes are logged well after the queue filled, the log says
# once that it is full, and SIGTERM ends the run within 2 s with its closing lines. The line
# player plays pcsim's transmitter, started where /FILTER shows its first minute soonest (40.5 s
# in, the next 100.5 s in).
#   deaf_manager_test.sh ZEITFANG LINE_PLAYER PCSIM [PHASE]
# PHASE: the play starts at that fraction of a second of this machine's clock, so that beside
# the line player's delay tests (given other phases) no two are woken at the same instants.
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
PCSIM=$(realpath "$3")
PHASE=${4:-}
PYTHON=/usr/bin/python3

scratch_dir deaf
fail() { echo "FAIL: $*"; echo "--- zeitfang's log:"; cat "$DIR/err"; exit 1; }

"$PYTHON" -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
time.sleep(3600)' "$DIR/notify.sock" &
PIDS+=($!)
for _ in $(seq 1 50); do [ -S "$DIR/notify.sock" ] && break; sleep 0.1; done
[ -S "$DIR/notify.sock" ] || fail "the notify socket was not bound"

AT=$(play_instant "$PHASE")
present_signal "$PCSIM" "$DIR/a.edges" 200 "$AT" "$(quick_shift "$AT")" || fail "no signal from pcsim"
sleep_until "$AT"
NOTIFY_SOCKET=$DIR/notify.sock WATCHDOG_USEC=2000000 setsid "$PLAYER" --source serial --quiet \
    "$DIR/a.edges" -- "$ZEITFANG" --headless --line /dev/ttyS0:DCD 1 /FILTER /NOADJUST \
    </dev/null >/dev/null 2>"$DIR/err" &
PLAYER_PID=$!
PIDS+=($PLAYER_PID)

minute_lines() { grep -cE '^zeitfang: [0-9]{2}:[0-9]{2} Uhr ' "$DIR/err"; }
full_line='^zeitfang: NOTIFY_SOCKET .*: der Dienstverwalter liest nicht mit'
START=$SECONDS
while [ $((SECONDS - START)) -lt 180 ] && [ "$(minute_lines)" -lt 2 ]; do
    kill -0 "$PLAYER_PID" 2>/dev/null || fail "the player or zeitfang ended early"
    sleep 1
done
echo "  after $((SECONDS - START)) s:"
sed 's/^/    /' "$DIR/err"
[ "$(minute_lines)" -ge 2 ] || fail "fewer than 2 minute lines within 180 s"
# The queue was full before the first minute was shown: told once, before it.
full_at=$(grep -nE "$full_line" "$DIR/err" | head -n 1 | cut -d: -f1)
first_minute_at=$(grep -nE '^zeitfang: [0-9]{2}:[0-9]{2} Uhr ' "$DIR/err" | head -n 1 | cut -d: -f1)
[ -n "$full_at" ] && [ "$full_at" -lt "$first_minute_at" ] || fail "no line for the full queue before the minutes"
[ "$(grep -cE "$full_line" "$DIR/err")" = 1 ] || fail "the full queue told more than once"

ZEITFANG_PID=$(pgrep -P "$PLAYER_PID" | head -n 1)
[ -n "$ZEITFANG_PID" ] || fail "zeitfang is not running"
kill -TERM "$ZEITFANG_PID"
began=$(date +%s%N)
while kill -0 "$PLAYER_PID" 2>/dev/null && [ $(( ($(date +%s%N) - began) / 1000000 )) -lt 5000 ]; do
    sleep 0.05
done
took_ms=$(( ($(date +%s%N) - began) / 1000000 ))
echo "  SIGTERM to the end: $took_ms ms"
[ "$took_ms" -le 2000 ] || fail "SIGTERM took $took_ms ms to end the run"
wait "$PLAYER_PID"
code=$?
[ "$code" = 0 ] || fail "exit code $code"
[ "$(tail -n 1 "$DIR/err")" = "zeitfang: beendet durch SIGTERM." ] ||
    fail "the last line is not the end by SIGTERM: $(tail -n 1 "$DIR/err")"
echo "ok: the minutes logged with the manager's queue full, SIGTERM ended the run in $took_ms ms"
