# Sourced by the real-time tests that play a signal to the real binary or to pcsim. The line
# player's time begins where the command first opens the device.
# scratch_dir NAME: DIR, a directory of the test's own (mode 700), and PIDS, for the processes it
# starts: however the test ends, they are ended and the directory removed.
scratch_dir() {
    DIR=$(mktemp -d "/tmp/zf-$1.XXXXXX")
    PIDS=()
    trap scratch_cleanup EXIT
    trap 'exit 1' INT TERM
}
scratch_cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$DIR"
}
# wakes_of PID: the voluntary context switches of all of a process's threads (each is a sleep it
# woke from).
wakes_of() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
# capture_from SECONDS CAPTURE OUT: the edge file from that second on, its times counted from
# there (the level at that second as the first edge).
capture_from() {
    awk -v from="$1" '/^#/ { next } $1 < from { level = $2; next }
        !started { printf "0.000000 %s\n", level; started = 1 }
        { printf "%.6f %s\n", $1 - from, $2 }' "$2" >"$3"
}
# sleep_to_phase PHASE: waits until this machine's clock stands at that fraction of a second
# (nothing when PHASE is empty), so that runs side by side, given different phases, are not
# woken by their pulses at the same instants.
sleep_to_phase() {
    [ -n "$1" ] || return 0
    sleep "$(date +%s.%N | awk -v p="$1" '{ d = p - ($1 - int($1)); if (d < 0.05) d += 1
                                            printf "%.3f", d }')"
}

# Where /FILTER's first minute comes soonest. Started 19.5 s into a minute it still reads that
# minute's time and date (from pulse 21 on; the zone follows from the date), and where the PC's
# clock bears the frame out it shows the next minute at the mark 40.5 s later and sends samples
# from the minute after that (100.5 s in). A test that is not about where a start falls starts
# its transmitter there, whole seconds from this machine's clock, as the chrony tests do. Its
# pulses then rise half a second after each whole second of the start.
#
# play_instant [PHASE]: an instant (Unix seconds) two to three seconds from now, at that fraction
# of a second (none: a whole second).
play_instant() {
    date +%s.%N | awk -v p="${1:-0}" '{ printf "%.6f", int($1) + 2 + p }'
}
# sleep_until INSTANT: waits until this machine's clock stands there.
sleep_until() {
    sleep "$(date +%s.%N | awk -v t="$1" '{ d = t - $1; printf "%.3f", (d > 0 ? d : 0) }')"
}
# quick_shift INSTANT [ahead]: the seconds to add to this machine's clock so that at INSTANT the
# sum stands 19.5 s into a minute, or 17.5 or 15.5 where that keeps it within 28 s of the clock
# (a PC's clock within 30 s vouches for a first frame). "ahead": 19.5 s, at most 60 s ahead (for
# pcsim, whose PC clock goes with its transmitter).
quick_shift() {
    awk -v at="$1" -v ahead="${2:-}" 'BEGIN {
        for (q = 19.5; q >= 15.5; q -= 2) {
            k = (q - at) % 60
            if (k < 0) k += 60
            if (ahead != "") { printf "%.6f", k; exit }
            if (k >= 30) k -= 60
            if (k < 28 && k > -28) { printf "%.6f", k; exit }
        }
    }'
}
# present_signal PCSIM OUT SECONDS INSTANT SHIFT [NOISE...]: SECONDS of pcsim's transmitter (with
# pcsim's options NOISE) as an edge list for the line player, beginning at the instant INSTANT of
# this machine's clock plus SHIFT seconds: played from INSTANT on, the signal keeps that clock's
# time but for SHIFT. For the tests of what stands around the receiver; those of the reception
# play capture a.
present_signal() {
    local start pcsim=$1 out=$2 seconds=$3
    start=$(date +%s.%N | awk -v t="$4" -v k="$5" '{ printf "%+.6f", t + k - $1 }')
    shift 5
    "$pcsim" --headless --start "$start" --until "$seconds" "$@" --record "$out" zeitfang 1 \
        /NOADJUST >/dev/null 2>&1
    [ -s "$out" ]
}
# first_minute INSTANT SHIFT: the Unix time of the first minute a signal placed so shows (the
# one that begins at the first mark after INSTANT, SHIFT seconds from this machine's clock).
first_minute() {
    awk -v t="$1" -v k="$2" 'BEGIN { printf "%d", (int((t + k) / 60) + 1) * 60 }'
}
# minute_line UNIX: the line for the minute that begins at that Unix time, in German legal time.
minute_line() {
    local days=(Sonntag Montag Dienstag Mittwoch Donnerstag Freitag Samstag)
    local months=(Januar Februar März April Mai Juni Juli August September Oktober November Dezember)
    local f zone=MEZ
    read -r -a f <<<"$(TZ=Europe/Berlin date -d "@$1" '+%H:%M %Z %w %d %m %Y')"
    [ "${f[1]}" = CEST ] && zone=MESZ
    printf 'zeitfang: %s Uhr %s, %s, den %s. %s %s' "${f[0]}" "$zone" "${days[f[2]]}" "${f[3]}" \
        "${months[10#${f[4]} - 1]}" "${f[5]}"
}
