# zeitfang on a terminal, feeding a time daemon's socket, ended by SIGTERM, SIGHUP or Ctrl-C:
# the terminal is restored, the exit code is 128 + the signal, and the closing line of samples
# (as after ESC) stands below the program's window, right above the next prompt.
# The socket is one this test binds: a datagram socket, as chronyd's is.
# Usage: closing_line_test.sh LINE_PLAYER ZEITFANG EDGEFILE
set -u
PLAYER=$1
ZEITFANG=$2
EDGES=$3
. "$(dirname "$0")/tmux_pane.sh"

/usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(sys.argv[1]); time.sleep(600)' \
    "$PANE_DIR/dcf.sock" &
DAEMON=$!
trap 'kill $DAEMON 2>/dev/null; pane_stop' EXIT
for _ in $(seq 1 50); do [ -S "$PANE_DIR/dcf.sock" ] && break; sleep 0.1; done

closing_line_after() {
    local how=$1 code=$2
    pane_start 80 25 || return 1
    # Some shell output above, which the program's window must leave standing.
    pane_run echo "vorher"
    pane_next_prompt || return 1
    pane_run "${PANE_SANITIZER_ENV[@]}" "$PLAYER" --quiet "$EDGES" -- "$ZEITFANG" --ntp-sock "$PANE_DIR/dcf.sock" \
        --line /dev/ttyS0:DCD 1 /FILTER
    pane_wait_for '^Warte auf Synchronisation' 10 || return 1
    sleep 1
    if [ "$how" = C-c ]; then
        pane_keys C-c
    else
        kill -"$how" "$(pane_grandchild)"
    fi
    pane_next_prompt || return 1
    expect_eq "after $how: exit code" "$code" "$PANE_RC" || return 1
    pane_stty_kept || return 1
    local screen
    screen=$(pane_lines | sed '/^$/d')
    # vorher and its prompt, the command, the program's rows (banner, wait, the quality rows),
    # the closing line, the prompt.
    local want="^zeitfang: 0 Zeitproben an $PANE_DIR/dcf\.sock, 0 davon verloren\.$"
    echo "$screen" | tail -n 2 | head -n 1 | grep -Eq "$want" &&
        [ "$(echo "$screen" | tail -n 1)" = '$' ] &&
        echo "$screen" | head -n -2 | grep -q '^Warte auf Synchronisation' &&
        echo "$screen" | grep -q '^vorher$' ||
        { echo "  after $how, the screen:"; echo "$screen" | sed 's/^/    /'; return 1; }
}

test_closing_line() {
    closing_line_after TERM 143 || return 1
    closing_line_after HUP 129 || return 1
    closing_line_after C-c 130 || return 1
}

check "the closing line of samples below the restored terminal after SIGTERM, SIGHUP, Ctrl-C" \
    test_closing_line
pane_finish
