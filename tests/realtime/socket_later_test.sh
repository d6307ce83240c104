#!/usr/bin/env bash
# zeitfang --headless started before the time daemon has bound its socket, as a service may be
# at boot: it waits (one log line, STATUS= naming the socket, no READY=1 yet), takes the socket
# once it is bound 10 s later, says READY=1, and its samples arrive there. The socket is bound
# here by Python, which checks each datagram's size and magic as chronyd's SOCK driver does; the
# line is the line player's serial stand-in playing pcsim's transmitter, placed where /FILTER
# sends its first sample soonest (about 100 s after it begins to receive).
#   socket_later_test.sh ZEITFANG LINE_PLAYER PCSIM [PHASE]
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
PCSIM=$(realpath "$3")
PHASE=${4:-}
PYTHON=/usr/bin/python3

scratch_dir later
fail() { echo "FAIL: $*"; sed 's/^/    /' "$DIR/err" "$DIR/notify.log"; exit 1; }

# bind SOCKET LOG [SOCK]: a datagram socket; each datagram one line of LOG (with SOCK: "ok" for a
# sample of chronyd's SOCK format, size 40 and the magic 534F434Bh, else "bad").
bind() {
    "$PYTHON" - "$@" <<'PY' &
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        d = s.recv(65536)
        if len(sys.argv) > 3:
            log.write("ok\n" if len(d) == 40 and struct.unpack("<I", d[36:40])[0] == 0x534F434B else "bad\n")
        else:
            log.write(d.decode(errors="replace").replace("\n", " | ") + "\n")
PY
    PIDS+=($!)
    for _ in $(seq 1 50); do [ -S "$1" ] && return 0; sleep 0.05; done
    fail "the socket $1 was not bound"
}

bind "$DIR/notify.sock" "$DIR/notify.log"
# zeitfang opens the line once it has the socket, at its retry 15 s after the start, and the
# line player's signal begins there.
AT=$(play_instant "$PHASE")
OPENED=$(awk -v t="$AT" 'BEGIN { printf "%.6f", t + 15 }')
present_signal "$PCSIM" "$DIR/a.edges" 200 "$OPENED" "$(quick_shift "$OPENED")" ||
    fail "no signal from pcsim"
sleep_until "$AT"
NOTIFY_SOCKET=$DIR/notify.sock setsid "$PLAYER" --source serial --quiet "$DIR/a.edges" -- \
    "$ZEITFANG" --headless --ntp-sock "$DIR/dcf.sock" --line /dev/ttyS0:DCD 1 /FILTER \
    </dev/null >/dev/null 2>"$DIR/err" &
PLAYER_PID=$!
PIDS+=($PLAYER_PID)
sleep 10
grep -q '^READY=1' "$DIR/notify.log" && fail "READY=1 before the socket was there"
grep -qxF "STATUS=Warte auf den Socket $DIR/dcf.sock" "$DIR/notify.log" ||
    fail "no STATUS= naming the socket it waits for"
bind "$DIR/dcf.sock" "$DIR/samples" sock
START=$SECONDS
while [ $((SECONDS - START)) -lt 200 ] && [ "$(grep -c '^ok$' "$DIR/samples" 2>/dev/null)" -lt 5 ]; do
    kill -0 "$PLAYER_PID" 2>/dev/null || fail "zeitfang ended early"
    sleep 1
done
samples=$(grep -c '^ok$' "$DIR/samples" 2>/dev/null)
echo "  $samples samples within $((SECONDS - START)) s of the socket's binding"
kill -TERM "$(pgrep -P "$PLAYER_PID" | head -n 1)" 2>/dev/null
wait "$PLAYER_PID"
sed 's/^/    /' "$DIR/err"
[ "$samples" -ge 5 ] || fail "fewer than 5 samples within 200 s"
grep -q '^bad$' "$DIR/samples" && fail "a datagram that is no SOCK sample"
[ "$(grep -c 'Warte darauf, neuer Versuch alle 5 s\.$' "$DIR/err")" = 1 ] || fail "not one line for the wait"
grep -q '^READY=1' "$DIR/notify.log" || fail "no READY=1 once it ran"
echo "ok: a socket bound 10 s after the start is waited for, and fed"
