# The installed zeitfang receives a real capture through the line player, on one line source:
# the right minutes on the screen, at most 2 % of a core (the kernel's accounting of the
# program), each pulse seen within 0.25 ms (p99) of its beginning (measured by the stand-in at
# the device; on a machine that wakes even the player's own timer late, that lateness more),
# the program woken at most 5 times a second where the device reports both edges of a pulse
# (serial, GPIO; 10 on a printer port, whose interrupt tells only the rise: the pulse's end is
# read for at a few planned times after it), counted from outside (the kernel's voluntary
# context switches of all its threads), and the device given back at the end.
# Usage: line_player_test.sh BUILD_DIR SOURCE SECONDS [PHASE]
#   SECONDS: at most so long; the run ends at the first right minute on the screen
#   SOURCE: /dev/parport0, /dev/ttyS0:DCD, /dev/gpiochip0:17:pull-up (what --line gets)
#   PHASE: the play starts at that fraction of a second of this machine's clock, so that runs
#   side by side, given different phases, are not woken by their pulses at the same instants.
# Plays capture a from its 265.136th second on, half a second before a pulse (as pcsim's
# transmitter plays in the tests beside) and 19.1 s into the frame of 01:34 (still before the
# bits of its time and date): from there /FILTER shows 01:35 of 10 January 2012 after about
# 100 s. This machine's clock, of another year, does not vouch for a first frame alone, so the
# first minute shown is one that two frames agree on.
set -u
. "$(dirname "$0")/capture_play.sh"
BUILD=$1
SOURCE=$2
SECONDS_TO_RUN=$3
PHASE=${4:-}
HERE=$(cd "$(dirname "$0")" && pwd)
CAPTURE=$HERE/../data/recordings/dcf1-2012-01-10-a.edges
. "$HERE/../tmux/tmux_pane.sh"

PREFIX=$PANE_DIR/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null || { echo "cmake --install failed"; exit 1; }

# The capture from 265.136 s on, its times counted from there.
capture_from 265.136 "$CAPTURE" "$PANE_DIR/a.edges"


test_receives() {
    pane_start 80 25 || return 1
    sleep_to_phase "$PHASE"
    pane_run "$PREFIX/bin/line-player" --report "$PANE_DIR/report" --device-log "$PANE_DIR/device" \
        "$PANE_DIR/a.edges" -- "$PREFIX/bin/zeitfang" --line="$SOURCE" 1 /FILTER /NOADJUST
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    local program
    program=$(pane_grandchild)
    local wakes_from wakes_at wakes_to wakes_end
    wakes_from=$(wakes_of "$program")
    wakes_at=$(date +%s.%N)
    # Until a minute the capture may show (01:34 to 01:37) is on the screen, at most SECONDS: a
    # wrong minute meanwhile is found below.
    local end=$((SECONDS + SECONDS_TO_RUN)) minutes="" m right=0
    while [ $SECONDS -lt $end ] && [ $right -lt 1 ]; do
        m=$(pane_screen | sed -n 's/^\([0-2][0-9]:[0-5][0-9]\):[0-5][0-9] Uhr MEZ$/\1/p' | head -n 1)
        case " $minutes " in *" $m "*) ;; *) [ -n "$m" ] && minutes="$minutes $m" ;; esac
        right=$(printf '%s\n' $minutes | grep -c '^01:3[4-7]$')
        sleep 1
    done
    local dateline
    dateline=$(pane_screen | grep -c '^Dienstag, den 10. Januar 2012$')
    wakes_to=$(wakes_of "$program")
    wakes_end=$(date +%s.%N)
    pane_keys Escape
    pane_next_prompt 10 || return 1
    expect_eq "exit code (ESC)" 1 "$PANE_RC" || return 1
    pane_stty_kept || return 1
    echo "  minutes shown:$minutes"
    local count=0
    for m in $minutes; do
        case "$m" in 01:34|01:35|01:36|01:37) count=$((count + 1)) ;;
            *) echo "  a wrong minute on the screen: $m"; return 1 ;; esac
    done
    [ "$count" -ge 1 ] || { echo "  no right minute"; return 1; }
    expect_eq "date line" 1 "$dateline" || return 1
    sed 's/^/  /' "$PANE_DIR/report"
    # A bias named with a GPIO line reaches the chip with the line's request.
    case "$SOURCE" in /dev/gpiochip*:pull-up*)
        grep -q 'GPIO_V2_GET_LINE_IOCTL line [0-9]* input edges pull-up' "$PANE_DIR/device" ||
            { echo "  the line was not requested pulled up:"; cat "$PANE_DIR/device"; return 1; } ;;
    esac
    local per_second limit=5
    case "$SOURCE" in /dev/parport*) limit=10 ;; esac
    per_second=$(awk -v a="$wakes_from" -v b="$wakes_to" -v s="$wakes_at" -v e="$wakes_end" \
        'BEGIN { printf "%.2f", (b - a) / (e - s) }')
    echo "  wake-ups: $per_second a second (at most $limit)"
    awk -v w="$per_second" -v l="$limit" 'BEGIN { exit !(w <= l) }' ||
        { echo "  woken more often than $limit times a second"; return 1; }
    # The goal holds on an idle machine. Where the machine itself wakes sleepers late (the
    # player's own timer, at the same instants, more than 0.25 ms late for more than 1 % of the
    # pulses), no program that sleeps can keep it; the program may then be late at most twice
    # as often as the machine, plus 1 %. Nor can it where the machine's own p99 is itself near
    # 0.25 ms: the program is woken by the stand-in and then reads the line, a wake and a read
    # more than the player's timer, so its p99 may be twice the machine's, plus 0.1 ms.
    awk '{ v[$1] = $2 }
         END { m = v["machine_share_over_0.25ms"]
               ok = v["cpu_percent"] <= 2 && v["pulses_seen"] >= v["pulses_played"] - 1 &&
                    (v["delay_p99_ms"] <= 0.25 ||
                     (m > 0.01 && v["share_over_0.25ms"] <= 2 * m + 0.01) ||
                     v["delay_p99_ms"] <= 2 * v["machine_p99_ms"] + 0.1)
               exit !ok }' "$PANE_DIR/report" ||
        { echo "  over the goal: at most 2 % CPU, every pulse seen, p99 0.25 ms"; return 1; }
    # Given back on the way out: the last call on the device is its release.
    tail -n 1 "$PANE_DIR/device" | grep -Eq ' close( line)?' ||
        { echo "  device not closed:"; tail -n 3 "$PANE_DIR/device"; return 1; }
    case "$SOURCE" in
        /dev/parport*) grep -q 'PPWDATA FF' "$PANE_DIR/device" && tail -n 2 "$PANE_DIR/device" | grep -q PPRELEASE ;;
        /dev/tty*) grep -q 'TIOCMBIS DTR on RTS on' "$PANE_DIR/device" ;;
        *) true ;;
    esac || { echo "  supply or release missing:"; cat "$PANE_DIR/device"; return 1; }
}

check "$SOURCE: the capture's minutes, right, within the goals" test_receives
pane_finish
