#!/usr/bin/env bash
# A real chronyd reads pcsim's samples: pcsim runs zeitfang paced to real time with its
# transmitter OFFSET seconds ahead of this machine's clock, and chronyd must select the source
# and estimate that this machine is OFFSET slow, within 2 ms.
#   chrony_test.sh sock|shm|chain PCSIM [ARGUMENTS OF ZEITFANG]
# sock: through chronyd's socket; shm: through the NTP shared memory; chain: through the socket,
# and a second chronyd that asks the first over NTP on 127.0.0.1 must see a stratum-1 server
# with the same offset, within 5 ms.
# chronyd always runs with -x: it never touches this machine's clock. Each one is stopped by
# its pid, and the segment removed, however the test ends. Skips (77) without chronyd.
# FIGURE_SECONDS=N: after the estimate is in, watch it N seconds more and print median and worst
# error (for docs/measurements.md); LOAD=1: every other core busy meanwhile.
set -u
MODE=$1
PCSIM=$2
shift 2
PROGRAM_ARGS=("$@")
[ ${#PROGRAM_ARGS[@]} -gt 0 ] || PROGRAM_ARGS=(1 /NOADJUST)
OFFSET=${OFFSET:-0.25}
LIMIT_S=${LIMIT_S:-280}
FIGURE_SECONDS=${FIGURE_SECONDS:-0}
CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
CHRONYC=$(command -v chronyc || echo /usr/bin/chronyc)
[ -x "$CHRONYD" ] && [ -x "$CHRONYC" ] || { echo "skip: no chronyd/chronyc (tools/setup.sh installs chrony)"; exit 77; }

DIR=$(mktemp -d /tmp/zf-chrony.XXXXXX)
chmod 700 "$DIR"
PIDS=()
SHM_KEY=""
cleanup() {
    local p
    # chronyd runs in the foreground (-d): the pid that started it is the daemon's.
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    [ -n "$SHM_KEY" ] && ipcrm -M "$SHM_KEY" 2>/dev/null
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# As root chronyd would drop to its own user, which cannot enter this directory: it stays root.
# As anyone else it runs as that user (-U), which this configuration allows.
if [ "$(id -u)" = 0 ]; then USER_OPT=(-u root); else USER_OPT=(-U); fi

# start_chronyd NAME CONFIG-LINES...: a daemon of its own in $DIR/NAME.*
start_chronyd() {
    local name=$1
    shift
    {
        printf '%s\n' "$@"
        echo "pidfile $DIR/$name.pid"
        echo "bindcmdaddress $DIR/$name.cmd"
        echo "cmdport 0"
        echo "logdir $DIR"
    } >"$DIR/$name.conf"
    # -t: never outlives a test that was killed before its trap ran.
    "$CHRONYD" -x -d -t $((LIMIT_S + FIGURE_SECONDS + 120)) -f "$DIR/$name.conf" "${USER_OPT[@]}" \
        >"$DIR/$name.out" 2>&1 &
    PIDS+=($!)
    local i
    for i in $(seq 1 50); do
        [ -S "$DIR/$name.cmd" ] && return 0
        sleep 0.1
    done
    echo "chronyd $name did not start:"
    cat "$DIR/$name.out"
    return 1
}

# Fields of "chronyc -c tracking": 2 reference name, 3 stratum, 5 system time (positive:
# this machine is slow), 14 leap status. Of "chronyc -c sources": 1 mode, 2 state, 3 name,
# 4 stratum.
tracking() { "$CHRONYC" -h "$DIR/$1.cmd" -n -c tracking 2>/dev/null; }
sources() { "$CHRONYC" -h "$DIR/$1.cmd" -n -c sources 2>/dev/null; }

# wait_for_estimate NAME SOURCE STRATUM TOLERANCE: until NAME has selected SOURCE (of that
# stratum) and its estimate has stayed within TOLERANCE seconds of OFFSET three looks in a row.
wait_for_estimate() {
    local name=$1 source=$2 stratum=$3 tolerance=$4 good=0 line selected t
    while :; do
        t=$(($(date +%s) - STARTED))
        if [ $t -gt "$LIMIT_S" ]; then
            echo "FAIL: $name: no stable estimate after ${t} s"
            echo "sources: $(sources "$name")"
            echo "tracking: $(tracking "$name")"
            tail -5 "$DIR/pcsim.err"
            return 1
        fi
        selected=$(sources "$name" | awk -F, -v s="$source" -v st="$stratum" \
            '$2 == "*" && $3 == s && $4 == st { print "yes" }')
        line=$(tracking "$name")
        if [ "$selected" = yes ] &&
            echo "$line" | awk -F, -v o="$OFFSET" -v tol="$tolerance" \
                '{ e = $5 - o; if (e < 0) e = -e; exit !(e <= tol && $14 == "Normal") }'; then
            [ -n "${SELECTED_AT:-}" ] || SELECTED_AT=$t
            good=$((good + 1))
            [ $good -ge 3 ] && { ESTIMATE=$(echo "$line" | cut -d, -f5); return 0; }
        else
            good=0
        fi
        sleep 2
    done
}

case $MODE in
    sock)
        start_chronyd ref "refclock SOCK $DIR/dcf.sock refid DCF poll 2 filter 3" "port 0" || exit 1
        OUTPUT=(--ntp-sock "$DIR/dcf.sock")
        ;;
    shm)
        # A unit of its own, so that tests running side by side do not meet.
        for UNIT in $(seq $((50 + $$ % 150)) 255) $(seq 50 255); do
            SHM_KEY=$(printf '0x%08x' $((0x4E545030 + UNIT)))
            ipcs -m | grep -qi "^$SHM_KEY " || break
        done
        # dpoll -2: the segment is read four times a second, so that no sample waits unread.
        start_chronyd ref "refclock SHM $UNIT refid DCF poll 2 dpoll -2 filter 3" "port 0" || exit 1
        OUTPUT=(--ntp-shm "$UNIT")
        ;;
    chain)
        PORT=$((20000 + $$ % 20000))
        start_chronyd ref "refclock SOCK $DIR/dcf.sock refid DCF poll 2 filter 3" \
            "port $PORT" "bindaddress 127.0.0.1" "allow 127.0.0.1" || exit 1
        start_chronyd client "server 127.0.0.1 port $PORT minpoll -2 maxpoll -2 iburst" \
            "port 0" "acquisitionport 0" || exit 1
        OUTPUT=(--ntp-sock "$DIR/dcf.sock")
        ;;
    *)
        echo "usage: chrony_test.sh sock|shm|chain PCSIM [ARGUMENTS]"
        exit 2
        ;;
esac

# The minute search is quickest from just after pulse 57 has risen: the next two rises it
# measures are those of pulse 58 and pulse 0, across the gap. Started there, on the clock of
# the transmitter. Rather than wait up to a minute for this machine's clock to come there, the
# transmitter is put whole seconds further ahead (the fraction stays OFFSET's): then the wait is
# under two seconds, and chronyd must still find the offset to 2 ms.
now_s=$(date +%S)
OFFSET=$(awk -v n="${now_s#0}" -v o="$OFFSET" 'BEGIN {
    k = 0; while ((n + 1 + k + o) % 60 < 57.25 || (n + 1 + k + o) % 60 >= 58.25) k++
    printf "%.6f", o + k }')
while :; do
    s=$(date +%S.%N)
    awk -v s="$s" -v o="$OFFSET" 'BEGIN { t = (s + o) % 60; exit !(t >= 57.25 && t < 57.5) }' && break
    sleep 0.05
done
STARTED=$(date +%s)
RUN_S=$((LIMIT_S + FIGURE_SECONDS + 10))
"$PCSIM" --headless --start "+$OFFSET" --until "$RUN_S" "${OUTPUT[@]}" zeitfang \
    "${PROGRAM_ARGS[@]}" >"$DIR/pcsim.out" 2>"$DIR/pcsim.err" &
PCSIM_PID=$!
PIDS+=($PCSIM_PID)

wait_for_estimate ref DCF 0 0.002 || exit 1
echo "ref: selected after ${SELECTED_AT} s, system time $ESTIMATE s slow (given $OFFSET)"
"$CHRONYC" -h "$DIR/ref.cmd" -n sources
"$CHRONYC" -h "$DIR/ref.cmd" tracking
if [ "$MODE" = chain ]; then
    SELECTED_AT=""
    wait_for_estimate client 127.0.0.1 1 0.005 || exit 1
    echo "client: server at stratum 1 selected after ${SELECTED_AT} s, system time $ESTIMATE s slow"
    "$CHRONYC" -h "$DIR/client.cmd" -n sources
    "$CHRONYC" -h "$DIR/client.cmd" tracking
fi

if [ "$FIGURE_SECONDS" -gt 0 ]; then
    LOADERS=()
    if [ "${LOAD:-0}" = 1 ]; then
        for _ in $(seq 2 "$(nproc)"); do
            (while :; do :; done) &
            LOADERS+=($!)
            PIDS+=($!)
        done
    fi
    END=$(($(date +%s) + FIGURE_SECONDS))
    : >"$DIR/errors"
    while [ "$(date +%s)" -lt "$END" ]; do
        tracking ref | awk -F, -v o="$OFFSET" '{ e = $5 - o; if (e < 0) e = -e; printf "%.6f\n", e }' \
            >>"$DIR/errors"
        sleep 4
    done
    for p in "${LOADERS[@]}"; do kill "$p"; done
    sort -n "$DIR/errors" | awk '{ v[NR] = $1 } END { printf "estimate error over %d looks: median %.3f ms, worst %.3f ms\n", NR, v[int((NR + 1) / 2)] * 1000, v[NR] * 1000 }'
fi
# Ended by SIGTERM, pcsim says what it sent, naming the output as its command line did.
kill -TERM "$PCSIM_PID"
wait "$PCSIM_PID"
code=$?
[ "$code" = 143 ] || { echo "pcsim ended by SIGTERM: exit $code, not 143"; exit 1; }
grep -E "^pcsim: [1-9][0-9]* samples to ${OUTPUT[*]}, [0-9]+ of them lost$" "$DIR/pcsim.err" ||
    { echo "pcsim's summary of the samples is missing:"; cat "$DIR/pcsim.err"; exit 1; }
exit 0
