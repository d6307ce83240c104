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

# Outputs never over the edge file played, each other, or anything but a regular file (or a new
# one): exit 2, the one line, nothing run, every file as it was.
cp "$edges" "$dir/capture.edges"
echo keep >"$dir/keep"
mkfifo "$dir/fifo"
ln -s "$dir/keep" "$dir/link"
mkdir "$dir/sub"
refused_output() {
  local line=$1 code=0
  shift
  "$player" "$@" "${run[@]}" >"$dir/out" 2>"$dir/err" || code=$?
  [ "$code" = 2 ] || fail "$*: exit code $code"
  [ "$(cat "$dir/err")" = "line-player: $line" ] || fail "$*: said $(cat "$dir/err")"
  [ ! -e "$dir/ran" ] || fail "$*: the command ran"
}
only="line-player schreibt nur eine gewöhnliche Datei oder legt sie an"
refused_output "--report und die Flankendatei nennen eine Datei: $dir/capture.edges" \
  --report "$dir/capture.edges" "$dir/capture.edges"
refused_output "--pulses und die Flankendatei nennen eine Datei: $dir/sub/../capture.edges" \
  --pulses "$dir/sub/../capture.edges" "$dir/capture.edges"
refused_output "--device-log und die Flankendatei nennen eine Datei: $dir/capture.edges" \
  --device-log "$dir/capture.edges" "$dir/capture.edges"
refused_output "--pulses und --report nennen eine Datei: $dir/keep" \
  --report "$dir/keep" --pulses "$dir/keep" "$dir/capture.edges"
refused_output "--device-log und --report nennen eine Datei: $dir/new" \
  --report "$dir/new" --device-log "$dir/new" "$dir/capture.edges"
refused_output "--pulses $dir/fifo: das ist eine benannte Pipe (FIFO); $only" \
  --pulses "$dir/fifo" "$dir/capture.edges"
refused_output "--report $dir/link: das ist ein symbolischer Verweis; $only" \
  --report "$dir/link" "$dir/capture.edges"
refused_output "--report $dir/sub: das ist ein Verzeichnis; $only" --report "$dir/sub" "$dir/capture.edges"
if [ "$(id -u)" = 0 ]; then
  mknod "$dir/null" c 1 3
  refused_output "--device-log $dir/null: das ist eine Gerätedatei; $only" \
    --device-log "$dir/null" "$dir/capture.edges"
  [ -c "$dir/null" ] || fail "$dir/null is no character device any more"
fi
cmp -s "$edges" "$dir/capture.edges" || fail "the edge file played was written over"
[ "$(cat "$dir/keep")" = keep ] || fail "an output named twice was written"
[ -p "$dir/fifo" ] && [ ! -e "$dir/new" ] || fail "an output was made or replaced"

# Standard error closed: the report file would take its number, and the summary and the warning
# would be written into it.
rm -f "$dir/report"
"$player" --report "$dir/report" "$edges" "${run[@]}" 2>&-
head -n 1 "$dir/report" | grep -q '^wall_s ' || fail "2>&-: the report begins $(head -n 1 "$dir/report")"
grep -q 'line-player' "$dir/report" && fail "2>&-: the report holds the player's lines"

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
