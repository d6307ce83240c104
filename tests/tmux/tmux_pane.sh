# A shell in a tmux pane of a chosen size, on a tmux server of its own, for the terminal tests.
# Source this file, then:
#   pane_start COLS ROWS        a shell (prompt "$ ") in a pane of exactly that size
#   pane_run CMD [ARG...]       runs CMD from the pane's shell as a job of it, so that Ctrl-Z and
#                               fg work; the command line typed is short, whatever CMD is
#   pane_run_wrapped CMD [ARG...]  the same through a wrapper shell that waits for CMD and then
#                               prints "rc=STATUS" (bash -c 'CMD; echo rc=$?'), as users do
#   pane_resize COLS ROWS       the terminal changes its size (SIGWINCH)
#   pane_keys KEY...            tmux key names: Enter Escape F1 Up Home C-c C-z ...
#   pane_type TEXT              literal text, as typed
#   pane_screen                 the pane's rows, one line each, trailing blanks cut
#   pane_row N                  row N, counted from 1
#   pane_lines                  the screen's lines, with those the terminal wrapped joined
#   pane_cursor                 the cursor as "column,row", counted from 0
#   pane_wait_for REGEX [SECS]  until a row of the screen matches (grep -E); fails, showing the
#                               screen, after SECS (default 10)
#   pane_next_prompt [SECS]     until the shell shows its next prompt (the job ended or stopped);
#                               then PANE_RC is the status the shell saw ($?) and PANE_STTY what
#                               `stty -g` printed at that prompt
#   pane_stty_kept              fails unless PANE_STTY equals `stty -g` at the prompt from which
#                               the last pane_run started
#   pane_refused_with REGEX [NEXT]  after pane_run: the command ended with exit code 2, the
#                               terminal's settings kept, and the screen holds only the command
#                               line typed, one line that matches (grep -E; even where the
#                               terminal wrapped it), a second that matches NEXT if given (where
#                               the usage is, after a wrong command line) and the next prompt
#   pane_grandchild             the pid of the process that the pane's command runs (a command
#                               that a line player runs, say)
#   pane_stop                   ends the server; also done when the test script exits
# and for the checks: check NAME FUNCTION, expect_eq WHAT EXPECTED ACTUAL, pane_finish.
# Tests skip (exit 77) where tmux is missing.
# ZF_CHECK=FUNCTION runs that one check of the script and no other (ctest runs each check as a
# test of its own, side by side: tests/CMakeLists.txt, zf_check_tests); a check the script then
# leaves out (one that this machine cannot run) makes the run a skip (77).

if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux fehlt: Terminaltests übersprungen"
    exit 77
fi

# The pane's shell starts with an empty environment: a command that loads a sanitizer build
# beside a library of its own (the line player's) takes the sanitizer's options along with
# "${PANE_SANITIZER_ENV[@]}" before it.
PANE_SANITIZER_ENV=()
if [ -n "${ASAN_OPTIONS:-}" ]; then PANE_SANITIZER_ENV=(env "ASAN_OPTIONS=$ASAN_OPTIONS"); fi

PANE_DIR=$(mktemp -d /tmp/zfpane.XXXXXX)
# Every pane_start gets a server of its own: a new server on the socket of one still shutting
# down can fail to start.
PANE_SERVERS=0
PANE_SOCKET="zf-test-$$-0"
PANE_FAILED=0
PANE_SEEN=0
PANE_RC=
PANE_STTY=
PANE_STTY_BEFORE=
ZF_CHECK=${ZF_CHECK:-}
PANE_CHECKS_RUN=0

pane_tmux() { tmux -L "$PANE_SOCKET" -f /dev/null "$@"; }

pane_stop() {
    pane_tmux kill-server >/dev/null 2>&1 || true
    rm -rf "$PANE_DIR"
}
trap pane_stop EXIT

pane_start() {
    local cols=$1 rows=$2
    pane_tmux kill-server >/dev/null 2>&1 || true
    PANE_SERVERS=$((PANE_SERVERS + 1))
    PANE_SOCKET="zf-test-$$-$PANE_SERVERS"
    rm -f "$PANE_DIR/prompts"
    PANE_SEEN=0
    # Every prompt notes the status of what ran before it and the terminal's settings then.
    {
        echo "PS1='\$ '"
        echo "PROMPT_COMMAND='echo \"\$? \$(stty -g)\" >> $PANE_DIR/prompts'"
    } > "$PANE_DIR/bashrc"
    # A plain shell with nothing of the user's set-up; UTF-8 so that tmux keeps umlauts.
    LANG=C.UTF-8 pane_tmux -u new-session -d -s t -x "$cols" -y "$rows" \
        "env -i HOME=/tmp PATH=$PATH LANG=C.UTF-8 TERM=screen bash --noprofile --rcfile $PANE_DIR/bashrc -i"
    pane_tmux set-option -g status off >/dev/null
    pane_next_prompt 10 || return 1
    local size
    size=$(pane_tmux display-message -p '#{pane_width}x#{pane_height}')
    if [ "$size" != "${cols}x${rows}" ]; then
        echo "Pane ist $size statt ${cols}x${rows}"
        return 1
    fi
}

pane_keys() { pane_tmux send-keys -t t "$@"; }
pane_type() { pane_tmux send-keys -t t -l "$1"; }
pane_screen() { pane_tmux capture-pane -p -t t; }
pane_row() { pane_screen | sed -n "${1}p"; }
pane_lines() { pane_tmux capture-pane -p -J -t t | sed 's/ *$//'; }
pane_cursor() { pane_tmux display-message -p '#{cursor_x},#{cursor_y}'; }

pane_wait_for() {
    local pattern=$1 secs=${2:-10}
    local tries=$((secs * 20))
    while [ "$tries" -gt 0 ]; do
        if pane_screen | grep -Eq -- "$pattern"; then return 0; fi
        sleep 0.05
        tries=$((tries - 1))
    done
    echo "  nicht auf dem Schirm: $pattern"
    pane_screen | sed 's/^/    |/'
    return 1
}

pane_next_prompt() {
    local secs=${1:-10}
    local tries=$((secs * 20)) lines line
    while [ "$tries" -gt 0 ]; do
        lines=$(cat "$PANE_DIR/prompts" 2>/dev/null | wc -l)
        if [ "$lines" -gt "$PANE_SEEN" ]; then
            PANE_SEEN=$((PANE_SEEN + 1))
            line=$(sed -n "${PANE_SEEN}p" "$PANE_DIR/prompts")
            PANE_RC=${line%% *}
            PANE_STTY=${line#* }
            return 0
        fi
        sleep 0.05
        tries=$((tries - 1))
    done
    echo "  keine Eingabeaufforderung der Shell nach ${secs}s"
    pane_screen | sed 's/^/    |/'
    return 1
}

pane_run() {
    PANE_STTY_BEFORE=$PANE_STTY
    { printf 'exec'; printf ' %q' "$@"; echo; } > "$PANE_DIR/r"
    pane_type "bash $PANE_DIR/r"
    pane_keys Enter
}

pane_run_wrapped() {
    PANE_STTY_BEFORE=$PANE_STTY
    { printf 'exec bash -c %q' "$(printf ' %q' "$@"); echo rc=\$?"; echo; } > "$PANE_DIR/r"
    pane_type "bash $PANE_DIR/r"
    pane_keys Enter
}

pane_resize() {
    pane_tmux resize-window -t t -x "$1" -y "$2"
}

pane_stty_kept() {
    if [ "$PANE_STTY" != "$PANE_STTY_BEFORE" ]; then
        echo "  stty vorher:  $PANE_STTY_BEFORE"
        echo "  stty nachher: $PANE_STTY"
        return 1
    fi
}

pane_refused_with() {
    local pattern=$1 next=${2:-} screen rows=3
    [ -z "$next" ] || rows=4
    pane_next_prompt || return 1
    expect_eq "exit code" 2 "$PANE_RC" || return 1
    pane_stty_kept || return 1
    screen=$(pane_lines | sed '/^$/d')
    expect_eq "rows on the screen" "$rows" "$(echo "$screen" | wc -l)" || { echo "$screen"; return 1; }
    if ! echo "$screen" | sed -n 2p | grep -Eq -- "$pattern"; then
        echo "  Meldung: $(echo "$screen" | sed -n 2p)"
        echo "  erwartet: $pattern"
        return 1
    fi
    if [ -n "$next" ] && ! echo "$screen" | sed -n 3p | grep -Eq -- "$next"; then
        echo "  zweite Zeile: $(echo "$screen" | sed -n 3p)"
        echo "  erwartet: $next"
        return 1
    fi
}

pane_grandchild() {
    local shell child
    shell=$(pane_tmux display-message -p -t t '#{pane_pid}')
    child=$(pgrep -P "$shell")
    pgrep -P "$child"
}

# check NAME FUNCTION [ARG...]: runs one check, reports it, and counts a failure.
check() {
    local name=$1
    shift
    [ -z "$ZF_CHECK" ] || [ "$1" = "$ZF_CHECK" ] || return 0
    PANE_CHECKS_RUN=$((PANE_CHECKS_RUN + 1))
    if "$@"; then
        echo "ok   $name"
    else
        echo "FAIL $name"
        PANE_FAILED=$((PANE_FAILED + 1))
    fi
}

expect_eq() {
    if [ "$2" = "$3" ]; then return 0; fi
    echo "  $1: erwartet [$2], erhalten [$3]"
    return 1
}

pane_finish() {
    if [ "$PANE_FAILED" -gt 0 ]; then
        echo "$PANE_FAILED Prüfungen fehlgeschlagen"
        exit 1
    fi
    if [ -n "$ZF_CHECK" ] && [ "$PANE_CHECKS_RUN" = 0 ]; then
        echo "skip $ZF_CHECK: left out here"
        exit 77
    fi
    exit 0
}
