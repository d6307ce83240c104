# Sourced by the shell tests of zeitfang as a service (headless_start_test.sh,
# service_faults_test.sh): a scratch directory, the processes they start ended with it, their
# checks one line each, and a service manager's notify socket that writes down what comes.
#   scratch_dir NAME   DIR, made under /tmp and removed at exit with every pid in PIDS ended
#   check NAME FUNCTION
#   listen SOCKET LOG
PYTHON=/usr/bin/python3
PIDS=()
FAILED=0

scratch_dir() {
    DIR=$(mktemp -d "/tmp/zf-$1.XXXXXX")
    trap scratch_cleanup EXIT
}
scratch_cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$DIR"
}

# check NAME FUNCTION: with ZF_CHECK=FUNCTION set, only that check runs (ctest runs each as a
# test of its own: zf_check_tests in tests/CMakeLists.txt).
check() {
    local name=$1
    shift
    [ -z "${ZF_CHECK:-}" ] || [ "$1" = "$ZF_CHECK" ] || return 0
    if "$@"; then echo "ok: $name"; else echo "FAIL: $name"; FAILED=1; fi
}

# listen SOCKET LOG: a datagram socket bound at SOCKET; each datagram that comes is one line of
# LOG, its line feeds as " | ". Ready when this returns.
listen() {
    rm -f "$1" "$2"
    "$PYTHON" - "$1" "$2" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        log.write(s.recv(65536).decode(errors="replace").replace("\n", " | ") + "\n")
PY
    PIDS+=($!)
    local _
    for _ in $(seq 1 50); do [ -S "$1" ] && return 0; sleep 0.05; done
    echo "  the socket $1 was not bound"
    return 1
}
