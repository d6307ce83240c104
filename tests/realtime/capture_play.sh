# Sourced by the real-time tests that play a capture to the real binary.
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
