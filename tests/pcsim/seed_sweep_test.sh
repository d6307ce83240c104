#!/usr/bin/env bash
# seed_sweep names each seed that shows a fault, with the pcsim command that shows it again.
set -u
sweep=$1
pcsim=$2
failures=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; failures=$((failures + 1)); fi
}

out=$("$sweep" --count 3 --hours 2 --jitter 0); code=$?
check "a clean signal: exit 0 (got $code)" test "$code" = 0
check "a clean signal: nothing printed" test -z "$out"

# Without /FILTER a spike or two in two hours puts every later minute out of step.
out=$("$sweep" --first 7 --count 2 --hours 2 --spikes 1 --args 1); code=$?
check "faults: exit 1 (got $code)" test "$code" = 1
check "faults: both seeds named" test "$(grep -Ec '^seed (7|8): [0-9]+ wrong minutes shown' <<<"$out")" = 2
command=$(sed -n 2p <<<"$out")
check "the command is pcsim's" grep -q "^  pcsim --headless --stats .* --seed 7 --spikes 1 zeitfang 1$" <<<"$command"
wrong=$(sed -n 1p <<<"$out" | sed -E 's/^seed 7: ([0-9]+) wrong.*/\1/')
eval "set -- ${command#  pcsim}"
stats=$("$pcsim" "$@" 2>&1 >/dev/null)
check "the command shows the same $wrong wrong minutes" grep -q "wrong $wrong\$" <<<"$stats"

err=$("$sweep" --count many 2>&1); code=$?
check "bad option: 2 (got $code)" test "$code" = 2
check "bad option: said" grep -q -- "--count" <<<"$err"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "seed_sweep: all checks passed"
