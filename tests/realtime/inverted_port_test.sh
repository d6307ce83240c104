#!/usr/bin/env bash
# A module upside down on a printer port, as a user runs it: pcsim's transmitter (each pulse up
# to 5 ms longer or shorter, a dozen spikes a minute, as capture a has them), placed where
# /FILTER sends its first sample soonest and played inverted through the line player's ppdev
# stand-in, whose interrupt comes at the wire's rise (a pulse's end there); a pulse's beginning,
# the wire's fall, is told by nothing and found by reads planned where it is due. From outside:
# /FILTER shows the signal's minutes, right, in the log (the first after 40.5 s, the next after
# 100.5 s); the program wakes at most 10 times a second (the kernel's voluntary context switches
# of all its threads), where polling for the beginnings woke it over 300 times; and its samples, caught on a datagram socket bound by Python, mark the
# pulses' beginnings as the player played them: each within 4 ms of the rest, less the one offset
# they all share (this machine's clock against the play's start), with no log line of samples
# left out. Samples come from the minute that continues the first one shown (100.5 s in).
#   inverted_port_test.sh ZEITFANG LINE_PLAYER PCSIM [PHASE]
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
PCSIM=$(realpath "$3")
PHASE=${4:-}
PYTHON=/usr/bin/python3

scratch_dir inverted
fail() { echo "FAIL: $*"; sed 's/^/    /' "$DIR/err"; exit 1; }


# Each sample as its system time (s) on a line of its own.
"$PYTHON" - "$DIR/dcf.sock" "$DIR/samples" <<'PY' &
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        d = s.recv(65536)
        if len(d) == 40:
            sec, usec = struct.unpack("<qq", d[:16])
            log.write("%d.%06d\n" % (sec, usec))
PY
PIDS+=($!)
for _ in $(seq 1 50); do [ -S "$DIR/dcf.sock" ] && break; sleep 0.05; done
[ -S "$DIR/dcf.sock" ] || fail "the socket was not bound"

AT=$(play_instant "$PHASE")
SHIFT=$(quick_shift "$AT")
present_signal "$PCSIM" "$DIR/a.edges" 200 "$AT" "$SHIFT" --seed 7 --jitter 5 --spikes 12 ||
    fail "no signal from pcsim"
FIRST=$(first_minute "$AT" "$SHIFT")
sleep_until "$AT"
setsid "$PLAYER" --invert --quiet --pulses "$DIR/pulses" "$DIR/a.edges" -- \
    "$ZEITFANG" --headless --ntp-sock "$DIR/dcf.sock" --line /dev/parport0 1 /FILTER /NOADJUST \
    </dev/null >/dev/null 2>"$DIR/err" &
PLAYER_PID=$!
PIDS+=($PLAYER_PID)
program=""
for _ in $(seq 1 50); do
    for p in $(pgrep -P "$PLAYER_PID"); do
        [ "$(cat /proc/"$p"/comm 2>/dev/null)" = zeitfang ] && program=$p
    done
    [ -n "$program" ] && break
    sleep 0.1
done
[ -n "$program" ] || fail "zeitfang did not start"
# The first seconds poll, until the place of the pulses' beginnings is known.
START=$SECONDS
sleep 60
wakes_from=$(wakes_of "$program")
wakes_at=$(date +%s.%N)
# Until 25 s after the second minute (its samples), at most 160 s in all.
second=$(minute_line $((FIRST + 60)))
shown_at=""
while [ $((SECONDS - START)) -lt 160 ]; do
    kill -0 "$program" 2>/dev/null || fail "zeitfang ended early"
    if [ -z "$shown_at" ] && grep -qxF "$second" "$DIR/err"; then shown_at=$SECONDS; fi
    [ -n "$shown_at" ] && [ $((SECONDS - shown_at)) -ge 25 ] && break
    sleep 1
done
wakes_to=$(wakes_of "$program")
wakes_end=$(date +%s.%N)
kill -TERM "$program"
wait "$PLAYER_PID"

# The minutes shown, one after another from the first mark's (or the one after).
expected=$FIRST
[ "$(grep ' Uhr ME' "$DIR/err" | head -n 1)" = "$(minute_line $FIRST)" ] || expected=$((FIRST + 60))
right=0
while read -r line; do
    [ "$line" = "$(minute_line $expected)" ] || fail "a wrong minute in the log: '$line'"
    right=$((right + 1))
    expected=$((expected + 60))
done < <(grep ' Uhr ME' "$DIR/err")
echo "  minutes shown, right: $right"
[ "$right" -ge 2 ] || fail "fewer than 2 right minutes"
per_second=$(awk -v a="$wakes_from" -v b="$wakes_to" -v s="$wakes_at" -v e="$wakes_end" \
    'BEGIN { printf "%.2f", (b - a) / (e - s) }')
echo "  wake-ups: $per_second a second (at most 10)"
awk -v w="$per_second" 'BEGIN { exit !(w <= 10) }' || fail "woken more often than 10 times a second"
grep -q 'nicht auf 15 ms genau' "$DIR/err" && fail "samples left out for their timing"
# Each sample against the beginning of the pulse it marks, as the stand-in played it.
"$PYTHON" - "$DIR/samples" "$DIR/pulses" <<'PY' || fail "the samples do not mark the pulses' beginnings"
import sys
samples = [float(l) for l in open(sys.argv[1]) if l.strip()]
began = [float(l.split()[1]) for l in open(sys.argv[2]) if l[0] != "#"]
if len(samples) < 5:
    print("  %d samples, fewer than 5" % len(samples)); sys.exit(1)
# The play's start on this machine's clock: the one that puts the samples closest to beginnings.
best = None
for b in began:
    start = samples[0] - b
    off = [(t - start - min(began, key=lambda x: abs(x - (t - start)))) * 1000 for t in samples]
    spread = max(off) - min(off)
    if best is None or spread < best[0]: best = (spread, off)
spread, off = best
mid = sorted(off)[len(off) // 2]
worst = max(abs(o - mid) for o in off)
print("  %d samples, each within %.2f ms of the rest (less their shared offset)" % (len(off), worst))
sys.exit(0 if worst <= 4 else 1)
PY
echo "ok: upside down on a printer port, the right minutes, at most 10 wake-ups a second, samples at the pulses' beginnings"
