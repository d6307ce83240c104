#!/usr/bin/env bash
# seed_sweep names each run that shows a fault, with the pcsim command that shows it again; the
# noise grid, the breaking points and a capture with noise as tables.
set -u
sweep=$1
pcsim=$2
recordings=$(dirname "$0")/../data/recordings
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; failures=$((failures + 1)); fi
}

out=$("$sweep" --count 3 --hours 2 --jitter 0 2>"$dir/err"); code=$?
check "a clean signal: exit 0 (got $code)" test "$code" = 0
check "a clean signal: no seed named" test "$(grep -c '^seed [0-9]' <<<"$out")" = 0
check "a clean signal: the summary" grep -Eq \
  '^seed_sweep: seeds 1 to 3, 2 h each, --jitter 0, zeitfang 1 /FILTER: 3 runs: 360 minutes, right [0-9]+ .*, wrong 0,' \
  <<<"$out"
check "progress on standard error" grep -q "seed_sweep: 3 of 3 runs" "$dir/err"

# Without /FILTER a spike or two in two hours puts every later minute out of step.
out=$("$sweep" --first 7 --count 2 --hours 2 --spikes 1 --args 1 2>/dev/null); code=$?
check "faults: exit 1 (got $code)" test "$code" = 1
check "faults: both seeds named" test "$(grep -Ec '^seed (7|8): [0-9]+ wrong minutes shown' <<<"$out")" = 2
command=$(sed -n 2p <<<"$out")
check "the command is pcsim's" grep -q "^  pcsim --headless --stats .* --seed 7 --spikes 1 zeitfang 1$" <<<"$command"
wrong=$(sed -n 1p <<<"$out" | sed -E 's/^seed 7: ([0-9]+) wrong.*/\1/')
eval "set -- ${command#  pcsim}"
stats=$("$pcsim" "$@" 2>&1 >/dev/null)
check "the command shows the same $wrong wrong minutes" grep -q "wrong $wrong\$" <<<"$stats"

# Frames of another time: the plain receiver shows them and names its seconds by them, so each
# run is named for its samples too, and the command shows the same count.
out=$("$sweep" --count 1 --hours 1 --jitter 0 --lie 1800:3:+1h --args 1 2>/dev/null); code=$?
check "lying frames: exit 1 (got $code)" test "$code" = 1
line=$(grep -m1 '^seed 1: ' <<<"$out")
check "lying frames: the samples named" grep -Eq \
  ' [0-9]+ samples more than 20 ms from their true second, the worst 3600000\.0 ms$' <<<"$line"
off=$(sed -E 's/.* ([0-9]+) samples more than 20 ms from.*/\1/' <<<"$line")
command=$(sed -n 2p <<<"$out")
eval "set -- ${command#  pcsim}"
stats=$("$pcsim" "$@" 2>&1 >/dev/null)
check "lying frames: the command shows the same $off samples" \
  grep -A1 '^samples against their true second' <<<"$stats" | grep -Eq "^  more than 20 ms off +$off\$"
check "lying frames: the summary counts them" \
  grep -Eq "; [0-9]+ samples, $off more than 20 ms off, the worst 3600000\.0 ms\$" <<<"$out"

# The doctored signals as scenarios: a row each, then each run on its own; a named run's
# command shows its samples again.
out=$("$sweep" --lies --jobs 4 2>/dev/null); code=$?
check "lies: exit 0 or 1 (got $code)" test "$code" -le 1
check "lies: a row per scenario" \
  test "$(grep -Ec '^\| (stuck|inverted|A2|[0-9]+ spikes|bursts|[0-9]+ frames|first frame|10 min fade|winter|dark cells)[^|]*\| [0-9]+ \| [0-9]+ \|' <<<"$out")" = 31
check "lies: a row per run" \
  test "$(grep -Ec '^\| [^|]+ \| [^|]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \| [0-9]+ \|' <<<"$out")" = 130
check "lies: a stuck line probed" grep -Eq '^\| stuck high 5-8 min \| 16 \| 1920 \|.* of 16 \|.* of 16 \|$' <<<"$out"
check "lies: a fade timed" grep -Eq '^\| 10 min fade low \| 8 \|.*\| [0-9]+ / [0-9]+ \| [0-9]+ / [0-9]+ \|' <<<"$out"
check "lies: the summary" grep -q '^seed_sweep: the lies, 31 scenarios, zeitfang 1 /FILTER: ' <<<"$out"
line=$(grep -m1 ' samples more than 20 ms from their true second' <<<"$out")
if [ -n "$line" ]; then
  off=$(sed -E 's/.* ([0-9]+) samples more than 20 ms from.*/\1/' <<<"$line")
  command=$(grep -A1 -m1 ' samples more than 20 ms from their true second' <<<"$out" | sed -n 2p)
  eval "set -- ${command#  pcsim}"
  stats=$("$pcsim" "$@" 2>&1 >/dev/null)
  check "lies: the named command shows the same $off samples" \
    grep -A1 '^samples against their true second' <<<"$stats" | grep -Eq "^  more than 20 ms off +$off\$"
fi

# Held to an earlier output: each run beside the samples it sent there; a run that sends fewer
# than 70 % of them is named (here one whose earlier count is made ten times larger).
printf '%s\n' "$out" >"$dir/before.txt"
again=$("$sweep" --lies --jobs 4 --against "$dir/before.txt" 2>/dev/null)
check "against itself: every run at 100 %" \
  test "$(grep -Ec '^\| .* \| [0-9]+ \| 100\.0 \|$' <<<"$again")" = 130
check "against itself: none sends fewer" test "$(grep -c ' of the [0-9]* before$' <<<"$again")" = 0
awk -F' [|] ' '!done && NF >= 13 && $3 == "1" { $8 = $8 * 10; done = 1 } { print }' OFS=' | ' \
  "$dir/before.txt" >"$dir/more.txt"
again=$("$sweep" --lies --jobs 4 --against "$dir/more.txt" 2>/dev/null); code=$?
check "against more: exit 1 (got $code)" test "$code" = 1
check "against more: the run named" grep -Eq '^stuck high 5-8 min, from 3603 s for 300 s, seed 1: [0-9]+ samples, 10\.0 % of the [0-9]+ before$' <<<"$again"
err=$("$sweep" --grid --against "$dir/before.txt" 2>&1); code=$?
check "--against without --lies: 2 (got $code)" test "$code" = 2

# The grid with the plain receiver, an hour a cell: it shows wrong minutes and sets the clock
# 150 ms late, so runs are named; each named command shows the same again.
out=$("$sweep" --grid --days 1 --hours 1 --args 1 --jobs 4 2>/dev/null); code=$?
check "grid: exit 1 (got $code)" test "$code" = 1
check "grid: 96 cells of 60 minutes" \
  test "$(grep -Ec '^\| [0-9]+ \| [0-9]+ \| [0-9]+ \| 60 \|' <<<"$out")" = 96
check "grid: the total" grep -q '^| all | | | 5760 | ' <<<"$out"
line=$(grep -m1 ' wrong minutes shown' <<<"$out")
command=$(grep -A1 -m1 ' wrong minutes shown' <<<"$out" | sed -n 2p)
wrong=$(sed -E 's/.*seed [0-9]+: ([0-9]+) wrong minutes shown.*/\1/' <<<"$line")
eval "set -- ${command#  pcsim}"
stats=$("$pcsim" "$@" 2>&1 >/dev/null)
check "grid: the named command shows the same $wrong wrong minutes" \
  grep -q "right [0-9]*, wrong $wrong\$" <<<"$stats"
line=$(grep -m1 ' settings more than 20 ms off' <<<"$out")
command=$(grep -A1 -m1 ' settings more than 20 ms off' <<<"$out" | sed -n 2p)
off=$(sed -E 's/.* ([0-9]+) settings more than 20 ms off.*/\1/' <<<"$line")
eval "set -- ${command#  pcsim}"
stats=$("$pcsim" "$@" 2>&1 >/dev/null)
check "grid: the named command shows the same $off settings more than 20 ms off" \
  grep -Eq "^  more than 20 ms off +$off\$" <<<"$stats"

out=$("$sweep" --breaking-points --days 1 --hours 1 --args '1 /NOADJUST' 2>/dev/null)
check "breaking points: a row per level" \
  test "$(grep -Ec '^\| (jitter|losses|spikes) \| [0-9]+ \| 60 \|' <<<"$out")" = $((46 + 37 + 31))
for noise in jitter losses spikes; do
  check "breaking points: $noise" grep -Eq "^$noise: 90 % right lost at .*; 50 % at " <<<"$out"
done

# The PC's clock right at the recording's start: its first frame is shown alone.
out=$("$sweep" --capture "$recordings/dcf1-2012-01-10-c.edges" --start "2012-01-10 00:02:47" \
  --count 2 2>/dev/null)
check "capture: the clean recording once" grep -q '^| none | 1 | 2 to 2 of 3 |' <<<"$out"
check "capture: each noise over two seeds" test "$(grep -Ec '^\| [0-9].* \| 2 \| ' <<<"$out")" = 10

err=$("$sweep" --grid --jitter 20 2>&1); code=$?
check "the grid's noise is its own: 2 (got $code)" test "$code" = 2

err=$("$sweep" --count many 2>&1); code=$?
check "bad option: 2 (got $code)" test "$code" = 2
check "bad option: said" grep -q -- "--count" <<<"$err"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "seed_sweep: all checks passed"
