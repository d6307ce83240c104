#!/usr/bin/env bash
# pcsim --plot as a user runs it: the picture of capture a and of a harsh day is well-formed,
# self-contained SVG of at most 2 MB naming its minutes; with "render", Debian's chromium draws
# it headless and the picture it makes has content. Skips (77) without python3, or without
# chromium when rendering.
set -u
pcsim=$1 capture=$2 mode=${3:-check}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }
browser=$(command -v chromium || command -v chromium-browser || true)
if [ "$mode" = render ] && [ -z "$browser" ]; then echo "SKIP: no chromium"; exit 77; fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; failures=$((failures + 1)); fi
}

"$pcsim" --headless --start "2012-01-10 00:00:00" --replay "$capture" --until 1803 --plot "$dir/a.svg" \
  zeitfang 1 /FILTER >/dev/null
check "capture a: pcsim ends at --until" test $? = 124
if [ "$mode" = render ]; then
  # A profile of its own, so that nothing of the user's is read or changed.
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$dir/profile" --window-size=1200,760 --screenshot="$dir/a.png" \
    "file://$dir/a.svg" >"$dir/browser.log" 2>&1
  check "chromium renders the picture" test -s "$dir/a.png"
  check "the picture has content" python3 "$here/plot_check.py" png "$dir/a.png" 1200 760
else
  check "capture a: self-contained SVG naming 01:30 to 01:58" \
    python3 "$here/plot_check.py" svg "$dir/a.svg" 2000000 01:30 01:45 01:58
  "$pcsim" --headless --start "2026-12-24 12:00:00" --until 86400 --seed 2026 --jitter 30 \
    --spikes 10 --lose-per-hour 30 --plot "$dir/day.svg" zeitfang 1 /FILTER >/dev/null
  check "a harsh day: at most 2 MB, its minutes named" \
    python3 "$here/plot_check.py" svg "$dir/day.svg" 2000000 12:00 23:59 11:59
  check "a plot nobody can write is refused" \
    test "$("$pcsim" --headless --until 1 --plot "$dir/no/such/dir/p.svg" zeitfang 2>&1 >/dev/null; echo $?)" \
    = "pcsim: cannot write $dir/no/such/dir/p.svg
2"
fi
[ $failures = 0 ]
