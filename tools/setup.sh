#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need. As root it installs
# them with apt-get; otherwise it says which are missing and how to get them.
set -euo pipefail
# dpkg-dev brings dpkg-shlibdeps, for the package's library dependencies; groff-base and man-db
# render and find the man pages; lintian checks the Debian package; clang-format and clang-tidy
# are CI's style gates. chrony: the time daemon that the real-daemon tests feed; they run their
# own chronyd with -x, which never touches the clock. chromium renders pcsim's --plot headless,
# and python3 reads the SVG and the PNG it makes in that test. python3-prometheus-client: the
# real parser the status file is read with. systemd: systemd-analyze verify on the packaged
# unit (it is not booted here).
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev tzdata tmux
          dpkg-dev groff-base man-db lintian clang-format clang-tidy chrony chromium python3
          python3-prometheus-client systemd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Installing chrony must leave no system daemon disciplining this machine's clock: its
  # maintainer scripts start services through invoke-rc.d, which asks policy-rc.d first (101:
  # do not start). Where this machine has no such policy, one stands in for the install.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
  # Said before it is done: what is installed, into this system, and that no daemon starts.
  echo "tools/setup.sh: installing as root with apt-get: ${missing[*]}" >&2
  [[ " ${missing[*]} " == *" chrony "* ]] &&
    echo "tools/setup.sh: chrony's own daemon is kept from starting and disabled" >&2
  status=0
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?
  [ $own_policy = 1 ] && rm -f "$policy"
  [ $status = 0 ] || exit $status
  if [[ " ${missing[*]} " == *" chrony "* ]]; then
    # Under systemd the unit is also enabled for the next boot: disabled, and stopped should
    # anything have started it anyway.
    if [ -d /run/systemd/system ]; then
      systemctl disable --now chrony.service >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/chrony ]; then
      /etc/init.d/chrony stop >/dev/null 2>&1 || true
    fi
  fi
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
