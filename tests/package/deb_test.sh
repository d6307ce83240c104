#!/usr/bin/env bash
# The release as a user gets it: tests/package/deb_test.sh BUILD_DIR
# Builds BUILD_DIR (configuring a release build there if need be), checks what cmake --install
# puts in place, makes the Debian package with cpack, installs it with apt-get, runs the programs
# from PATH, finds the man pages, and removes the package again. Installing needs root and
# apt-get; without them the test is skipped (exit 77). A zeitfang package that is installed
# already is left alone, and the test skipped.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
    echo "skipped: installing the package needs root, apt-get and dpkg-deb"
    exit 77
fi
if dpkg-query -W -f='${Status}' zeitfang 2>/dev/null | grep -q 'installed'; then
    echo "skipped: a zeitfang package is installed already"
    exit 77
fi

source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir=$1
work=$(mktemp -d)
installed=0
cleanup() {
    if [ $installed = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zeitfang >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" >/dev/null

# cmake --install: the programs, the line player's stand-in and the man pages.
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
for f in bin/zeitfang bin/portblick bin/pcsim bin/line-player share/man/man1/zeitfang.1.gz \
    share/man/man1/portblick.1.gz share/man/man1/pcsim.1.gz share/man/man1/line-player.1.gz \
    share/doc/zeitfang/copyright share/doc/zeitfang/changelog.gz; do
    [ -e "$work/prefix/$f" ] || fail "cmake --install did not put $f in place"
done
find "$work/prefix" -path '*/zeitfang/line-player-shim.so' | grep -q . ||
    fail "cmake --install did not put line-player-shim.so in place"

# The package.
(cd "$build_dir" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name 'zeitfang_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no zeitfang_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = zeitfang ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
grep -qw tzdata <<<"$depends" || fail "tzdata is not a dependency"
grep -qw libc6 <<<"$depends" || fail "libc6 is not a dependency"
# chronyd is what the unit as shipped feeds.
grep -qw chrony <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "chrony is not recommended"
# The description names every kind of line the receiver can hang on, and the line player.
description=$(dpkg-deb -f "$deb" Description)
for word in "parallel port" "serial port" GPIO line-player; do
    grep -qF "$word" <<<"$description" || fail "the description does not name $word"
done
# Listed to a file first: grep -q stops reading at the first match, and under pipefail the
# listing's broken pipe would fail the check.
dpkg-deb -c "$deb" >"$work/contents"
grep -q ' ./usr/share/doc/zeitfang/copyright$' "$work/contents" || fail "no copyright file"
for f in ./usr/lib/systemd/system/zeitfang@.service ./usr/lib/tmpfiles.d/zeitfang.conf; do
    grep -q " $f\$" "$work/contents" || fail "no $f in the package"
done
# Debian's own checks of the package: an error fails, warnings are shown.
if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
    grep -v 'root privileges' "$work/lintian.log" || true
fi

# The maintainer scripts as a first install runs them, with deb-systemd-helper,
# deb-systemd-invoke, systemctl and systemd-tmpfiles standing in (each notes its call): the unit
# is registered for purge and neither enabled nor started.
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/stubs"
for tool in deb-systemd-helper deb-systemd-invoke systemctl systemd-tmpfiles; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n[ "$1" = debian-installed ] && exit 1\nexit 0\n' \
        "$tool" "$work/calls" >"$work/stubs/$tool"
    chmod 755 "$work/stubs/$tool"
done
: >"$work/calls"
PATH="$work/stubs:$PATH" sh "$work/control/postinst" configure "" ||
    fail "postinst configure failed"
if grep -Eq ' (enable|start|restart|try-restart)( |$)' "$work/calls" ||
    ! grep -q "^deb-systemd-helper update-state zeitfang.service$" "$work/calls" ||
    ! grep -q "^systemd-tmpfiles --create zeitfang.conf$" "$work/calls"; then
    fail "postinst's calls: $(cat "$work/calls")"
fi

export DEBIAN_FRONTEND=noninteractive
installed=1
apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt-get install $deb: $(tail -n 20 "$work/apt.log")"

# The service: the unit where systemd looks, /etc/default/zeitfang a conffile, the examples;
# installed disabled and not running. systemd-analyze reads the installed unit as systemd
# would (its binary and man page there), though no systemd runs here.
[ -f /usr/lib/systemd/system/zeitfang.service ] || fail "no /usr/lib/systemd/system/zeitfang.service"
dpkg-query -W -f='${Conffiles}\n' zeitfang | grep -q '^ /etc/default/zeitfang [0-9a-f]\{32\}$' ||
    fail "/etc/default/zeitfang is not a conffile: $(dpkg-query -W -f='${Conffiles}' zeitfang)"
for f in chrony.conf ports.conf set-clock.conf 60-zeitfang-gpio.rules 60-zeitfang-ftdi.rules \
    two-receivers.txt; do
    [ -f "/usr/share/doc/zeitfang/examples/$f" ] || fail "no example $f"
done
# A refusal (exit code 2: a wrong option, the defaults unedited) is not restarted for ever, in
# the unit and in its template; the udev example sets an FTDI adapter's latency timer.
for unit in zeitfang.service zeitfang@.service; do
    grep -qx 'RestartPreventExitStatus=2' "/usr/lib/systemd/system/$unit" ||
        fail "$unit does not keep exit code 2 from restarting"
done
grep -q 'ATTR{latency_timer}="1"' /usr/share/doc/zeitfang/examples/60-zeitfang-ftdi.rules ||
    fail "the udev example does not set latency_timer"
# The socket's place, made by the install through tmpfiles: root's.
[ "$(stat -c '%U:%G %a' /run/zeitfang 2>/dev/null)" = "root:root 755" ] ||
    [ ! -x "$(command -v systemd-tmpfiles)" ] ||
    fail "/run/zeitfang after the install: $(stat -c '%U:%G %a' /run/zeitfang 2>&1)"
if command -v systemctl >/dev/null; then
    enabled=$(systemctl is-enabled zeitfang.service 2>/dev/null || true)
    [ "$enabled" = disabled ] || fail "zeitfang.service is '$enabled', not disabled"
    if [ -d /run/systemd/system ]; then
        active=$(systemctl is-active zeitfang.service 2>/dev/null || true)
        [ "$active" = inactive ] || fail "zeitfang.service is '$active' after the install"
    fi
fi
if ls /etc/systemd/system/*.wants/zeitfang.service >/dev/null 2>&1; then
    fail "the install enabled zeitfang.service"
fi
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /usr/lib/systemd/system/zeitfang.service >"$work/verify.log" 2>&1 ||
        fail "systemd-analyze verify: $(cat "$work/verify.log")"
    # The template as an instance: its own settings file, in a root of its own.
    unit_root="$work/unit-root"
    mkdir -p "$unit_root/etc/default" "$unit_root/usr/lib/systemd" "$unit_root/usr/bin"
    cp -a /usr/lib/systemd/system "$unit_root/usr/lib/systemd/"
    cp /usr/bin/zeitfang "$unit_root/usr/bin/"
    : >"$unit_root/etc/default/zeitfang-pkg"
    systemd-analyze verify --root="$unit_root" --man=no zeitfang@pkg.service \
        >"$work/verify.log" 2>&1 || fail "systemd-analyze verify zeitfang@pkg: $(cat "$work/verify.log")"
fi

# From PATH, in an empty environment and away from the build.
cd "$work"
run() { env -i PATH=/usr/local/bin:/usr/bin:/bin "$@"; }
for p in zeitfang portblick pcsim line-player; do
    [ "$(run sh -c "command -v $p")" = "/usr/bin/$p" ] || fail "$p is not /usr/bin/$p on PATH"
done
# The installed player finds its stand-in: the device that --line names opens under it.
printf '0.0 0\n1.0 1\n' >edges.txt
status=0
opened=$(run line-player --quiet edges.txt -- sh -c 'exec 3<>/dev/parport0 && echo opened' sh \
    --line /dev/parport0 2>&1) || status=$?
[ $status = 0 ] && [ "$opened" = opened ] || fail "line-player's stand-in: $opened ($status)"
status=0
run pcsim --headless --until 5 zeitfang >screen.txt || status=$?
[ $status = 124 ] || fail "pcsim --headless --until 5 zeitfang ended with $status, not 124"
grep -q '^Zeitfang  Version' screen.txt || fail "zeitfang's banner is not on the screen"
# A whole reception, the clock set from the signal, with the installed zone data.
status=0
run pcsim --headless --until 240 --start '1992-12-24 23:57:30' --clock '1992-12-24 20:00:00' \
    --clock-log clock.txt zeitfang 1 >screen.txt || status=$?
[ $status = 124 ] || fail "the reception run ended with $status, not 124"
grep -q 'time 00:01:00.00 ok' clock.txt || fail "the clock was not set: $(cat clock.txt)"
grep -q 'Freitag, den 25. Dezember 1992' screen.txt || fail "no date line on the screen"
# The real programs run, and refuse a standard input that is no terminal.
for p in zeitfang portblick; do
    status=0
    run "$p" </dev/null >/dev/null 2>err.txt || status=$?
    [ $status = 2 ] || fail "$p without a terminal ended with $status, not 2"
    grep -q "^$p: " err.txt || fail "$p gave no refusal: $(cat err.txt)"
done
if command -v man >/dev/null; then
    for p in zeitfang portblick pcsim line-player; do
        run man -w "$p" | grep -q "/man1/$p\.1" || fail "man does not find $p(1)"
    done
fi

# A recording under the state directory goes with the purge.
mkdir -p /var/lib/zeitfang
echo '# a recording' >/var/lib/zeitfang/line.edges
apt-get purge -y -qq zeitfang >"$work/apt.log" 2>&1 ||
    fail "apt-get purge zeitfang: $(tail -n 20 "$work/apt.log")"
installed=0
[ ! -e /usr/bin/pcsim ] || fail "/usr/bin/pcsim is still there after the removal"
[ ! -e /etc/default/zeitfang ] || fail "/etc/default/zeitfang is still there after the purge"
[ ! -e /var/lib/zeitfang ] || fail "/var/lib/zeitfang is still there after the purge"
[ ! -e /run/zeitfang ] || fail "/run/zeitfang is still there after the purge"
echo "ok: $(basename "$deb") installs (its unit disabled), runs from PATH and is purged again"
