#!/usr/bin/env bash
# zeitfang as a service would run it: no terminal (setsid, standard input /dev/null, output to
# files), --headless under the line player's serial stand-in, a notify socket that this test
# binds (the service manager's datagrams, read as they come), a real chronyd -x fed through
# --ntp-sock, --status and --record; ended by SIGTERM as the service manager ends it. The line
# plays pcsim's transmitter, started where /FILTER sends its first sample soonest: the first
# minute is shown after 40.5 s, samples follow from 100.5 s.
#   service_test.sh ZEITFANG LINE_PLAYER PCSIM [PHASE]
# PHASE: the play starts at that fraction of a second of this machine's clock, so that beside
# the line player's delay tests (given other phases) no two are woken at the same instants.
# Checks: READY=1, STATUS= and WATCHDOG=1 (at half of WATCHDOG_USEC) and STOPPING=1 arrive; at
# least two right minute lines within 200 s; chronyd receives the samples;
# the status file parses with Debian's Prometheus client and counts the minutes shown; the
# recording replays in pcsim to right minutes; exit code 0 and the closing line of samples.
# (The line that falls silent is silent_line_test.sh, beside this one.) chronyd never touches
# the clock (-x) and is stopped by its pid. Skips (77) without chronyd or the Prometheus client.
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PLAYER=$(realpath "$2")
PCSIM=$(realpath "$3")
PHASE=${4:-}
PYTHON=/usr/bin/python3
CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
CHRONYC=$(command -v chronyc || echo /usr/bin/chronyc)
[ -x "$CHRONYD" ] && [ -x "$CHRONYC" ] || { echo "skip: no chronyd (tools/setup.sh installs chrony)"; exit 77; }
"$PYTHON" -c 'import prometheus_client' 2>/dev/null ||
    { echo "skip: no python3-prometheus-client (tools/setup.sh installs it)"; exit 77; }

scratch_dir service
fail() { echo "FAIL: $*"; echo "--- zeitfang's log:"; cat "$DIR/err"; exit 1; }

# The service manager's side of the notify protocol: each datagram one line, its line feeds
# as " | "; notify.times has the monotonic time each came.
"$PYTHON" - "$DIR/notify.sock" "$DIR/notify.log" "$DIR/notify.times" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as log, open(sys.argv[3], "a", buffering=1) as times:
    while True:
        message = s.recv(4096).decode().strip().replace("\n", " | ")
        times.write("%.3f %s\n" % (time.monotonic(), message))
        log.write(message + "\n")
PY
PIDS+=($!)

if [ "$(id -u)" = 0 ]; then USER_OPT=(-u root); else USER_OPT=(-U); fi
printf '%s\n' "refclock SOCK $DIR/dcf.sock refid DCF poll 2 filter 3" "port 0" \
    "pidfile $DIR/chronyd.pid" "bindcmdaddress $DIR/chronyd.cmd" "cmdport 0" "logdir $DIR" \
    >"$DIR/chrony.conf"
"$CHRONYD" -x -d -t 400 -f "$DIR/chrony.conf" "${USER_OPT[@]}" >"$DIR/chronyd.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do
    [ -S "$DIR/chronyd.cmd" ] && [ -S "$DIR/dcf.sock" ] && [ -S "$DIR/notify.sock" ] && break
    sleep 0.1
done
[ -S "$DIR/dcf.sock" ] || { cat "$DIR/chronyd.out"; fail "chronyd did not start"; }

AT=$(play_instant "$PHASE")
SHIFT=$(quick_shift "$AT")
present_signal "$PCSIM" "$DIR/a.edges" 200 "$AT" "$SHIFT" || fail "no signal from pcsim"
cd "$DIR"
sleep_until "$AT"
NOTIFY_SOCKET=$DIR/notify.sock WATCHDOG_USEC=4000000 setsid "$PLAYER" --source serial --quiet \
    --report "$DIR/report" "$DIR/a.edges" -- "$ZEITFANG" --headless --ntp-sock "$DIR/dcf.sock" \
    --status "$DIR/zeitfang.prom" --record "$DIR/line.edges" --line /dev/ttyS0:DCD 1 /FILTER \
    </dev/null >"$DIR/out" 2>"$DIR/err" &
PLAYER_PID=$!
PIDS+=($PLAYER_PID)

# The minutes shown, one line each, as the signal has them: from its first minute mark (or the
# one after), one after another.
minute_lines() { grep -E '^zeitfang: [0-9]{2}:[0-9]{2} Uhr ' "$DIR/err"; }
FIRST=$(first_minute "$AT" "$SHIFT")
START=$SECONDS
while [ $((SECONDS - START)) -lt 200 ] && [ "$(minute_lines | wc -l)" -lt 2 ]; do
    kill -0 "$PLAYER_PID" 2>/dev/null || fail "the player or zeitfang ended early"
    sleep 1
done
echo "  after $((SECONDS - START)) s:"
sed 's/^/    /' "$DIR/err"
[ "$(minute_lines | wc -l)" -ge 2 ] || fail "fewer than 2 minute lines within 200 s"
expected=$FIRST
[ "$(minute_lines | head -n 1)" = "$(minute_line $FIRST)" ] || expected=$((FIRST + 60))
while read -r line; do
    want=$(minute_line $expected)
    [ "$line" = "$want" ] || fail "a wrong minute line: '$line', expected '$want'"
    expected=$((expected + 60))
done < <(minute_lines)
shown=$(minute_lines | wc -l)

# chronyd reads the samples: its reach register for the refclock is not 0. The samples begin
# with the second minute, whose frame agrees with the first (the frame guard's rule).
reach=0
for _ in $(seq 1 40); do
    reach=$("$CHRONYC" -h "$DIR/chronyd.cmd" -n -c sources 2>/dev/null | awk -F, '$3 == "DCF" { print $6 }')
    [ -n "$reach" ] && [ "$reach" != 0 ] && break
    sleep 1
done
echo "  chronyd: reach of DCF $reach"
[ -n "$reach" ] && [ "$reach" != 0 ] || fail "chronyd got no sample (reach '$reach')"

# SIGTERM to zeitfang itself, as the service manager sends it to the main process.
ZEITFANG_PID=$(pgrep -P "$PLAYER_PID" | head -n 1)
[ -n "$ZEITFANG_PID" ] || fail "zeitfang is not running"
kill -TERM "$ZEITFANG_PID"
wait "$PLAYER_PID"
grep -q '^exit 0$' "$DIR/report" || { cat "$DIR/report"; fail "zeitfang's exit code is not 0"; }
last=$(tail -n 1 "$DIR/err")
[[ "$last" =~ ^zeitfang:\ ([0-9]+)\ Zeitproben\ an\ $DIR/dcf\.sock,\ ([0-9]+)\ davon\ verloren\.$ ]] ||
    fail "the last line is not the closing line of samples: '$last'"
sent=${BASH_REMATCH[1]}
[ "$sent" -ge 3 ] || fail "only $sent samples sent"
grep -q '^zeitfang: beendet durch SIGTERM\.$' "$DIR/err" || fail "no line for the end by SIGTERM"
[ ! -s "$DIR/out" ] || fail "standard output is not empty: $(head -3 "$DIR/out")"

echo "  the notify socket heard:"
sort "$DIR/notify.log" | sed 's/^STATUS=.*/STATUS=.../' | uniq -c | sed 's/^/    /'
grep -q '^READY=1' "$DIR/notify.log" || fail "no READY=1"
# The wait's ellipsis stands whole before the figures; a sentence loses only its full stop.
if grep -E 'STATUS=[^|]*[^.]\.\.;|STATUS=[^|]*[^.]\.;' "$DIR/notify.log"; then
    fail "a STATUS= line with a stray dot"
fi
first_line=$(minute_lines | head -n 1)
grep -qF "STATUS=${first_line#zeitfang: }" "$DIR/notify.log" || fail "no STATUS= with a minute"
# Every 2 s over the run (half of 4 s): never more than 2.3 s apart, never less than 1.9 s.
run_s=$(awk '$1 == "wall_s" { printf "%d", $2 }' "$DIR/report")
watchdogs=$(grep -c '^WATCHDOG=1$' "$DIR/notify.log")
gaps=$(awk '$2 == "WATCHDOG=1" { if (t) { g = $1 - t; if (!n || g > max) max = g; if (!n || g < min) min = g; n++ } t = $1 }
            END { printf "%.3f %.3f", min, max }' "$DIR/notify.times")
echo "  $watchdogs WATCHDOG=1 in $run_s s, apart: shortest and longest $gaps s"
[ "$watchdogs" -ge $((run_s / 2 - 2)) ] || fail "$watchdogs WATCHDOG=1 in $run_s s"
awk -v g="$gaps" 'BEGIN { split(g, v, " "); exit !(v[1] >= 1.9 && v[2] <= 2.3) }' ||
    fail "WATCHDOG=1 not every 2 s: shortest and longest gap $gaps s"
[ "$(tail -n 1 "$DIR/notify.log")" = "STOPPING=1" ] || fail "STOPPING=1 is not the last datagram"

# The status file as Prometheus's own checker takes it (every name, type and unit), then as a
# real Prometheus parser reads it.
if command -v promtool >/dev/null; then
    promtool check metrics <"$DIR/zeitfang.prom" || fail "promtool check metrics rejects the status file"
fi
"$PYTHON" - "$DIR/zeitfang.prom" "$shown" "$sent" "$FIRST" <<'PY' || fail "the status file"
import sys
from prometheus_client.parser import text_string_to_metric_families
values = {}
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for s in family.samples:
        values[(s.name, tuple(sorted(s.labels.items())))] = s.value
get = lambda name: [v for (n, _), v in values.items() if n == name]
shown, sent, first = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
assert get("zeitfang_minute_shown_total") == [shown], get("zeitfang_minute_shown_total")
# The last minute line's minute: the first + (shown - 1) at least.
assert get("zeitfang_last_minute_shown_timestamp_seconds")[0] >= first + 60 * (shown - 1)
assert get("zeitfang_samples_sent_total") == [sent], get("zeitfang_samples_sent_total")
assert get("zeitfang_lock_held") == [1.0]
# What /FILTER's quality rows show: the time known, the line the right way up, a decision with
# its lead, pulses of about 100 and 200 ms.
state = {dict(labels)["state"]: v for (n, labels), v in values.items() if n == "zeitfang_lock_state"}
assert state == {"searching": 0, "phase": 0, "minute": 0, "time": 1}, state
assert get("zeitfang_line_inverted") == [0.0], get("zeitfang_line_inverted")
assert get("zeitfang_decision_margin")[0] >= 3, get("zeitfang_decision_margin")
pulse = {dict(labels)["bit"]: v for (n, labels), v in values.items()
         if n == "zeitfang_pulse_length_seconds"}
assert 0.07 < pulse["0"] < 0.13 and 0.17 < pulse["1"] < 0.23, pulse
assert get("zeitfang_spikes_last_minute")[0] >= 0
print("  status file: %d samples parsed, minutes shown %d" % (len(values), shown))
PY

# The recording replays in pcsim to the minutes it showed, judged against the recording's truth.
head -n 1 "$DIR/line.edges" | grep -Eq '^# zeitfang --record: the line --line /dev/ttyS0:DCD .* from 20[0-9]{2}-' ||
    fail "the recording's header: $(head -n 1 "$DIR/line.edges")"
"$PCSIM" --headless --replay "$DIR/line.edges" --stats zeitfang 1 /FILTER /NOADJUST \
    >"$DIR/replay.out" 2>&1
replayed=$(sed -n 's/^minutes shown *\([0-9]*\), right \([0-9]*\), wrong 0$/\1 \2/p' "$DIR/replay.out")
echo "  the recording replayed in pcsim: minutes shown and right: $replayed"
read -r n right <<<"$replayed"
[ -n "$replayed" ] && [ "$right" = "$n" ] && [ "$n" -ge $((shown - 1)) ] ||
    { cat "$DIR/replay.out"; fail "the replay of the recording"; }
echo "ok   zeitfang --headless as a service: notify, minutes, chronyd, status, recording, SIGTERM"
