#!/usr/bin/env bash
# line-player from the command line: a wrong one is answered with exit code 2 and two lines
# (what is wrong, where the usage is) before anything runs; --help and --version; both forms of
# an option taken.
#   player_cli_test.sh LINE_PLAYER EDGEFILE
set -u
player=$1
edges=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# wrong FIRST_LINE ARG...: exit 2, the line, the pointer to --help, nothing else, nothing run.
wrong() {
  local first=$1 code=0
  shift
  "$player" "$@" >"$dir/out" 2>"$dir/err" || code=$?
  [ "$code" = 2 ] || fail "$*: exit code $code"
  [ "$(cat "$dir/err")" = "line-player: $first"$'\n'"Der Aufruf: line-player --help" ] ||
    fail "$*: said $(cat "$dir/err")"
  [ ! -s "$dir/out" ] || fail "$*: wrote to standard output"
  [ ! -e "$dir/ran" ] || fail "$*: the command ran"
}
run=(-- sh -c 'touch "$0"' "$dir/ran" --line /dev/ttyS0:DCD)
wrong "--source: nur einmal" --source=serial --source serial "$edges" "${run[@]}"
wrong "--quiet: nur einmal" --quiet --quiet "$edges" "${run[@]}"
wrong "unbekannte Option »--sorce«" --sorce serial "$edges" "${run[@]}"
wrong "--quiet: nimmt keinen Wert" --quiet=1 "$edges" "${run[@]}"
wrong "--report: es fehlt der Wert" --report
wrong "es fehlt die Flankendatei" --quiet
wrong "vor dem Befehl steht --" "$edges" touch "$dir/ran"

"$player" --help >"$dir/out" 2>"$dir/err" || fail "--help: exit code $?"
head -n 1 "$dir/out" | grep -q '^Aufruf: line-player ' || fail "--help: $(head -n 1 "$dir/out")"
grep -q -- '--source parport|serial|gpio' "$dir/out" || fail "--help names no --source"
"$player" --version | grep -Eqx 'line-player [0-9]+\.[0-9]+' || fail "--version: $("$player" --version)"

# Both forms run the command; one that never opens the device is warned of, in its own ending.
for source in --source=serial "--source serial"; do
  rm -f "$dir/ran"
  # shellcheck disable=SC2086
  "$player" --quiet $source "$edges" "${run[@]}" 2>"$dir/err"
  code=$?
  [ "$code" = 0 ] && [ -e "$dir/ran" ] || fail "$source: exit code $code, ran: $(ls "$dir")"
  grep -q '^line-player: Warnung: der Befehl hat /dev/ttyS0 nie' "$dir/err" ||
    fail "$source: no warning: $(cat "$dir/err")"
done
[ "$failures" = 0 ] || exit 1
echo "line-player command line: all checks passed"
