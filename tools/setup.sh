#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need. As root it installs
# them with apt-get; otherwise it says which are missing and how to get them.
set -euo pipefail
# dpkg-dev brings dpkg-shlibdeps, for the package's library dependencies; groff-base and man-db
# render and find the man pages; lintian checks the Debian package; clang-format and clang-tidy
# are CI's style gates.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev tzdata tmux
          dpkg-dev groff-base man-db lintian clang-format clang-tidy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
