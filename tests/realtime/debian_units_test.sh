#!/usr/bin/env bash
# Debian's own chrony and this package's unit, as shipped, on one machine: does chronyd reach
# zeitfang's source? No systemd is booted here, so what the two units set up is rebuilt by hand
# in a private mount namespace (unshare --mount, and --ipc so that the SHM unit is this test's
# own), on a tmpfs over /run:
#   - chrony.service: RuntimeDirectory=chrony, RuntimeDirectoryMode=0700, User=_chrony, and
#     ExecStart=!/usr/sbin/chronyd $DAEMON_OPTS (root; chronyd drops to _chrony itself), read
#     from the machine's own /usr/lib/systemd/system/chrony.service and /etc/default/chrony;
#     the real chronyd with -x added (it never touches the clock), its pid file and command
#     socket where Debian's has them (in the private /run/chrony), its configuration this
#     test's own;
#   - this package: /run/zeitfang from packaging/zeitfang.tmpfiles through the real
#     systemd-tmpfiles; zeitfang.service's credentials through setpriv (root, the groups the
#     unit gives, no capability in any set, no new privileges), its ExecStart with the example
#     options of /etc/default/zeitfang, the real binary on the line player's serial stand-in
#     (no serial port can exist here) playing pcsim's transmitter, started where /FILTER sends
#     its first sample soonest.
# First the arrangement that cannot work: the socket in /run/chrony is refused (EACCES) with the
# unit's credentials, so the namespace is as strict as the machine would be. Then chronyd's
# reach of the source must be non-zero within 5 minutes; over SOCK, again after chronyd has
# ended and started anew (it replaces the socket it left).
#   debian_units_test.sh sock|shm ZEITFANG LINE_PLAYER PCSIM SOURCE_DIR [PHASE]
# Skips (77) without root, chronyd, setpriv, unshare or systemd-tmpfiles, or without Debian's
# chrony unit.
set -u
. "$(dirname "$0")/capture_play.sh"
MODE=$1
ZEITFANG=$(realpath "$2")
PLAYER=$(realpath "$3")
PCSIM=$(realpath "$4")
SOURCE_DIR=$(realpath "$5")
PHASE=${6:-}
CHRONY_UNIT=/usr/lib/systemd/system/chrony.service
UNIT=$SOURCE_DIR/packaging/zeitfang.service
case $MODE in sock | shm) ;; *) echo "usage: $0 sock|shm ZEITFANG LINE_PLAYER PCSIM SOURCE_DIR [PHASE]" >&2; exit 2 ;; esac

if [ -z "${ZF_IN_NAMESPACE:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "skip: the namespace and the units' users need root"; exit 77; }
    for tool in chronyd chronyc setpriv unshare systemd-tmpfiles; do
        command -v "$tool" >/dev/null || { echo "skip: no $tool"; exit 77; }
    done
    [ -f "$CHRONY_UNIT" ] || { echo "skip: no $CHRONY_UNIT (Debian's chrony package)"; exit 77; }
    exec unshare --mount --ipc --propagation private env ZF_IN_NAMESPACE=1 bash "$0" "$@"
fi

DIR=$(mktemp -d /tmp/zf-units.XXXXXX)
PIDS=()
cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    [ -f /run/chrony/chronyd.pid ] && kill "$(cat /run/chrony/chronyd.pid)" 2>/dev/null
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    for f in "$DIR"/*.err; do [ -f "$f" ] && { echo "--- $f:"; cat "$f"; }; done
    exit 1
}
# The value of KEY= in a unit file (the last one, as systemd takes it).
unit_value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }

mount -t tmpfs -o mode=0755 zf-run /run || fail "no tmpfs on /run"

# chrony.service's runtime directory, as the service manager makes it for User=_chrony.
chrony_user=$(unit_value "$CHRONY_UNIT" User)
chrony_mode=$(unit_value "$CHRONY_UNIT" RuntimeDirectoryMode)
chrony_dir=/run/$(unit_value "$CHRONY_UNIT" RuntimeDirectory)
[ -n "$chrony_user" ] && [ -n "$chrony_mode" ] || fail "chrony.service has no User= or RuntimeDirectoryMode="
install -d -m "$chrony_mode" -o "$chrony_user" -g "$chrony_user" "$chrony_dir"
echo "  $chrony_dir: $(stat -c '%U:%G %a' "$chrony_dir") (chrony.service)"
# The package's tmpfiles line, by the real systemd-tmpfiles.
systemd-tmpfiles --create "$SOURCE_DIR/packaging/zeitfang.tmpfiles" ||
    fail "systemd-tmpfiles refused packaging/zeitfang.tmpfiles"
echo "  /run/zeitfang: $(stat -c '%U:%G %a' /run/zeitfang) (zeitfang's tmpfiles)"

# chronyd as Debian's unit starts it: root, $DAEMON_OPTS of /etc/default/chrony, -x added.
exec_start=$(unit_value "$CHRONY_UNIT" ExecStart)
[[ "$exec_start" == '!/usr/sbin/chronyd $DAEMON_OPTS' ]] ||
    fail "chrony.service starts chronyd otherwise: $exec_start"
DAEMON_OPTS=
# shellcheck disable=SC1091
[ -f /etc/default/chrony ] && . /etc/default/chrony
if [ "$MODE" = sock ]; then
    source_line="refclock SOCK /run/zeitfang/dcf.sock refid DCF poll 2 filter 3"
    feed=(--ntp-sock /run/zeitfang/dcf.sock)
else
    source_line="refclock SHM 2 refid DCF poll 2 dpoll -2 filter 3"
    feed=(--ntp-shm 2)
fi
# A second socket where chronyd's own directory is: the arrangement that cannot work.
printf '%s\n' "$source_line" "refclock SOCK $chrony_dir/dcf.sock refid OLD poll 2 noselect" \
    "port 0" "logdir $DIR" >"$DIR/chrony.conf"
# shellcheck disable=SC2086
/usr/sbin/chronyd $DAEMON_OPTS -x -f "$DIR/chrony.conf" >"$DIR/chronyd.err" 2>&1 ||
    fail "chronyd did not start"
for _ in $(seq 1 50); do [ -S "$chrony_dir/chronyd.sock" ] && break; sleep 0.1; done
[ -S "$chrony_dir/chronyd.sock" ] || fail "chronyd's command socket is not there"
echo "  chronyd runs as $(ps -o user= -p "$(cat "$chrony_dir/chronyd.pid")")"
if [ "$MODE" = sock ]; then
    echo "  the socket: $(stat -c '%U:%G %a' /run/zeitfang/dcf.sock)"
else
    echo "  the segment: $(ipcs -m | awk '$1 == "0x4e545032" { print "key", $1, "owner", $3, "mode", $4 }')"
fi

# zeitfang.service's credentials: its user (root unless the unit names one), the groups it
# gives, no capability (CapabilityBoundingSet= empty), no new privileges.
[ -z "$(unit_value "$UNIT" CapabilityBoundingSet)" ] || fail "the unit grants capabilities"
[ "$(unit_value "$UNIT" NoNewPrivileges)" = yes ] || fail "the unit lacks NoNewPrivileges=yes"
user=$(unit_value "$UNIT" User)
user=${user:-root}
groups=$(unit_value "$UNIT" SupplementaryGroups | tr ' ' ',')
if [ -n "$groups" ]; then group_opt=(--groups "$groups"); else group_opt=(--clear-groups); fi
as_unit=(setpriv --reuid "$user" --regid "$(id -g "$user")" "${group_opt[@]}" --inh-caps=-all
    --ambient-caps=-all --bounding-set=-all --no-new-privs)
"${as_unit[@]}" sh -c 'grep -E "^Cap(Prm|Eff|Bnd)" /proc/self/status' | tr '\n' ' ' | sed 's/^/  /'
echo

# The signal, played from AT on.
AT=$(play_instant "$PHASE")
SIGNAL=$DIR/signal.edges
present_signal "$PCSIM" "$SIGNAL" 200 "$AT" "$(quick_shift "$AT")" || fail "no signal from pcsim"

# The socket in chronyd's own directory is refused to these credentials.
status=0
"$PLAYER" --source serial --quiet "$SIGNAL" -- "${as_unit[@]}" "$ZEITFANG" --headless \
    --ntp-sock "$chrony_dir/dcf.sock" --line /dev/ttyS0:DCD 1 /FILTER \
    </dev/null >/dev/null 2>"$DIR/old.err" || status=$?
grep -q 'EACCES' "$DIR/old.err" ||
    fail "the socket in $chrony_dir was not refused with EACCES (exit $status)"
echo "  $chrony_dir/dcf.sock: $(head -n 1 "$DIR/old.err")"

# The unit's ExecStart with /etc/default/zeitfang's example options.
sleep_until "$AT"
setsid "$PLAYER" --source serial --quiet "$SIGNAL" -- "${as_unit[@]}" "$ZEITFANG" --headless \
    "${feed[@]}" --line /dev/ttyS0:DCD 1 /FILTER </dev/null >/dev/null 2>"$DIR/zeitfang.err" &
PIDS+=($!)

START=$SECONDS
reach=0
while [ $((SECONDS - START)) -lt 300 ]; do
    kill -0 "${PIDS[0]}" 2>/dev/null || fail "zeitfang ended early"
    reach=$(chronyc -n -c sources 2>/dev/null | awk -F, '$3 == "DCF" { print $6 }')
    [ -n "$reach" ] && [ "$reach" != 0 ] && break
    sleep 2
done
echo "  after $((SECONDS - START)) s: chronyd's reach of DCF is ${reach:-none}"
sed 's/^/    /' "$DIR/zeitfang.err"
[ -n "$reach" ] && [ "$reach" != 0 ] || fail "chronyd did not reach the source within 300 s"
grep -q 'EACCES\|EPERM' "$DIR/zeitfang.err" && fail "zeitfang was refused something"
if [ "$MODE" = sock ]; then
    # chronyd ended (as _chrony by then) and started again as the unit restarts it: it
    # replaces the socket, and the running zeitfang's samples reach the new one.
    kill "$(cat "$chrony_dir/chronyd.pid")"
    for _ in $(seq 1 50); do [ -e "$chrony_dir/chronyd.pid" ] || break; sleep 0.1; done
    echo "  chronyd ended; at the socket's place: $(stat -c '%F %U' /run/zeitfang/dcf.sock 2>&1)"
    # shellcheck disable=SC2086
    /usr/sbin/chronyd $DAEMON_OPTS -x -f "$DIR/chrony.conf" >"$DIR/chronyd.err" 2>&1 ||
        fail "chronyd did not start again"
    START=$SECONDS
    reach=0
    while [ $((SECONDS - START)) -lt 60 ]; do
        reach=$(chronyc -n -c sources 2>/dev/null | awk -F, '$3 == "DCF" { print $6 }')
        [ -n "$reach" ] && [ "$reach" != 0 ] && break
        sleep 2
    done
    echo "  chronyd started again: reach of DCF ${reach:-none} after $((SECONDS - START)) s"
    [ -n "$reach" ] && [ "$reach" != 0 ] || fail "chronyd started again did not reach the source"
fi
echo "ok: Debian's chrony unit and zeitfang's unit as shipped, $MODE: chronyd reaches the source"
