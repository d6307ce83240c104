#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need. As root it installs
# them with apt-get; otherwise it says which are missing and how to get them.
set -euo pipefail
# dpkg-dev brings dpkg-shlibdeps, for the package's library dependencies; groff-base and man-db
# render and find the man pages; lintian checks the Debian package; clang-format and clang-tidy
# are CI's style gates. chrony: the time daemon that the real-daemon tests feed; they run their
# own chronyd with -x, which never touches the clock. chromium renders pcsim's --plot headless,
# and python3 reads the SVG and the PNG it makes in that test. python3-prometheus-client: the
# real parser the status file is read with; prometheus: its promtool, which checks the status
# file as Prometheus takes it (its server is kept from starting, as chrony's is). systemd:
# systemd-analyze verify on the packaged unit (it is not booted here).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev tzdata tmux
          dpkg-dev groff-base man-db lintian clang-format clang-tidy chrony chromium python3
          python3-prometheus-client prometheus systemd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Installing chrony must leave no system daemon disciplining this machine's clock, and
  # prometheus no server scraping: their maintainer scripts start services through
  # invoke-rc.d, which asks policy-rc.d first (101: do not start). Where this machine has no
  # such policy, one stands in for the install.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
  # Said before it is done: what is installed, into this system, and that no daemon starts.
  echo "tools/setup.sh: installing as root with apt-get: ${missing[*]}" >&2
  for daemon in chrony prometheus; do
    [[ " ${missing[*]} " == *" $daemon "* ]] &&
      echo "tools/setup.sh: $daemon's own daemon is kept from starting and disabled" >&2
  done
  status=0
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ $own_policy = 1 ] && rm -f "$policy"
  [ $status = 0 ] || exit $status
  for daemon in chrony prometheus; do
    [[ " ${missing[*]} " == *" $daemon "* ]] || continue
    # Under systemd the unit is also enabled for the next boot: disabled, and stopped should
    # anything have started it anyway.
    if [ -d /run/systemd/system ]; then
      systemctl disable --now "$daemon.service" >/dev/null 2>&1 || true
    elif [ -x "/etc/init.d/$daemon" ]; then
      "/etc/init.d/$daemon" stop >/dev/null 2>&1 || true
    fi
  done
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
