#!/usr/bin/env bash
# zeitfang --calibrate against a real chronyd: pcsim feeds chronyd a signal 30 ms early (its
# transmitter 0.030 s ahead of this machine, as a module with a negative delay would be, and
# whole seconds more, so that it starts where /FILTER sends its first sample soonest), the
# source noselect with "log refclocks", as the procedure for a real module asks. Once the log
# holds 30 raw samples, zeitfang --calibrate prints the offset; chronyd is started again with it
# on the refclock line (pcsim finds the new socket by itself), and the median of the offsets it
# then takes from the source (the cooked column of its raw samples) must lie within 2 ms of zero.
#   calibrate_test.sh ZEITFANG PCSIM
# chronyd never touches the clock (-x) and is stopped by its pid. Skips (77) without chronyd.
set -u
. "$(dirname "$0")/capture_play.sh"
ZEITFANG=$(realpath "$1")
PCSIM=$(realpath "$2")
EARLY=0.030
CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
[ -x "$CHRONYD" ] || { echo "skip: no chronyd (tools/setup.sh installs chrony)"; exit 77; }

DIR=$(mktemp -d /tmp/zf-calibrate.XXXXXX)
chmod 700 "$DIR"
PIDS=()
CHRONYD_PID=
cleanup() {
    local p
    for p in $CHRONYD_PID "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in $CHRONYD_PID "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $*"; tail -n 5 "$DIR/pcsim.err"; exit 1; }
if [ "$(id -u)" = 0 ]; then USER_OPT=(-u root); else USER_OPT=(-U); fi

# start_chronyd NAME REFCLOCK-OPTIONS: a daemon whose refclocks log is $DIR/NAME/refclocks.log.
start_chronyd() {
    mkdir -p "$DIR/$1"
    printf '%s\n' "refclock SOCK $DIR/dcf.sock refid DCF poll 2 filter 3 $2" "port 0" \
        "pidfile $DIR/$1.pid" "bindcmdaddress $DIR/$1.cmd" "cmdport 0" "logdir $DIR/$1" \
        "log refclocks" >"$DIR/$1.conf"
    "$CHRONYD" -x -d -t 400 -f "$DIR/$1.conf" "${USER_OPT[@]}" >"$DIR/$1.out" 2>&1 &
    CHRONYD_PID=$!
    for _ in $(seq 1 50); do [ -S "$DIR/dcf.sock" ] && return 0; sleep 0.1; done
    cat "$DIR/$1.out"
    fail "chronyd $1 did not bind its socket"
}
# raw_samples NAME: the raw samples of DCF in NAME's log (a sequence number in the DP column).
raw_samples() { awk '$3 == "DCF" && $4 ~ /^[0-9]+$/' "$DIR/$1/refclocks.log" 2>/dev/null; }

start_chronyd before noselect
# Started at AT, with its transmitter 19.5 s into a minute there: AT at half a second less
# EARLY, the transmitter whole seconds and EARLY ahead.
AT=$(play_instant "$(awk -v e=$EARLY 'BEGIN { print 0.5 - e }')")
AHEAD=$(quick_shift "$AT" ahead)
sleep_until "$AT"
"$PCSIM" --headless --start "+$AHEAD" --until 280 --ntp-sock "$DIR/dcf.sock" zeitfang 1 /FILTER \
    /NOADJUST >"$DIR/pcsim.out" 2>"$DIR/pcsim.err" &
PIDS+=($!)

START=$SECONDS
while [ "$(raw_samples before | wc -l)" -lt 30 ]; do
    [ $((SECONDS - START)) -lt 200 ] || fail "fewer than 30 samples in chronyd's log after 200 s"
    sleep 1
done
echo "  30 samples after $((SECONDS - START)) s"
status=0
"$ZEITFANG" --calibrate "$DIR/before/refclocks.log" >"$DIR/calibrate.out" 2>"$DIR/calibrate.err" ||
    status=$?
sed 's/^/    /' "$DIR/calibrate.out" "$DIR/calibrate.err"
[ $status = 0 ] || fail "zeitfang --calibrate ended with $status"
last=$(tail -n 1 "$DIR/calibrate.out")
[[ "$last" =~ ^offset\ -?[0-9]+\.[0-9]{4}$ ]] || fail "the last line is not 'offset S': '$last'"

# chronyd again, with the offset on its refclock line.
kill "$CHRONYD_PID"
wait "$CHRONYD_PID" 2>/dev/null
CHRONYD_PID=
rm -f "$DIR/dcf.sock"
start_chronyd after "$last"
START=$SECONDS
while [ "$(raw_samples after | wc -l)" -lt 12 ]; do
    [ $((SECONDS - START)) -lt 60 ] || fail "fewer than 12 samples with the offset after 60 s"
    sleep 1
done
median=$(raw_samples after | awk '{ print $8 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.6f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }')
echo "  with '$last': chronyd's median offset of the source over $(raw_samples after | wc -l) samples: $median s"
awk -v m="$median" 'BEGIN { if (m < 0) m = -m; exit !(m <= 0.002) }' ||
    fail "chronyd's median offset $median s is more than 2 ms from zero"
echo "ok: zeitfang --calibrate takes a source $AHEAD s early to $median s"
