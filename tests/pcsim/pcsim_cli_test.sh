#!/usr/bin/env bash
# pcsim from the command line: exit codes, the printed screen and the log files.
set -u
pcsim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
not() { ! "$@"; }
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; failures=$((failures + 1)); fi
}

out=$("$pcsim" --headless --start "2026-12-24 23:57:30.5" --until 200 zeitfang 1 /NOADJUST)
code=$?
check "until ends with 124 (got $code)" test "$code" = 124
check "time line of 00:00" grep -q '^00:00:[0-9][0-9] Uhr MEZ$' <<<"$out"
check "date line of 25 December 2026" grep -qx 'Freitag, den 25. Dezember 2026' <<<"$out"
"$pcsim" --headless --until 5 zeitfang >"$dir/rows"
check "25 rows printed" test "$(wc -l <"$dir/rows")" = 25

"$pcsim" --headless --start "2026-12-24 23:57:30.5" --until 270 --clock-log "$dir/clock" \
  zeitfang 1 >/dev/null
check "first clock setting at 00:01" grep -Eq '^209\.[0-9]{3} time 00:01:00\.00 ok$' <(head -1 "$dir/clock")
check "then the date" grep -Eq '^209\.[0-9]{3} date 2026-12-25 ok$' <(sed -n 2p "$dir/clock")

out=$("$pcsim" --headless --start "2027-03-28 01:55:30" --until 300 zeitfang 1)
check "Maerz with its umlaut" grep -q 'Sonntag, den 28. März 2027' <<<"$out"

out=$("$pcsim" --headless --keys "1=0,2=x,3=ESC" --port-log "$dir/ports" portblick)
code=$?
check "portblick ends with 0 (got $code)" test "$code" = 0
check "blank screen" test -z "$(tr -d '\n' <<<"$out")"
check "3 x 256 reads" test "$(grep -c '^R ' "$dir/ports")" = 768
check "no write" test "$(grep -c '^W ' "$dir/ports")" = 0

"$pcsim" --headless --keys "1=ESC" --until 2 portblick >/dev/null; code=$?
check "ESC: exit 0 (got $code)" test "$code" = 0
"$pcsim" --headless --keys "1=x" portblick >/dev/null; code=$?
check "no key left ends like --until (got $code)" test "$code" = 124

# The samples for a time daemon: the clock is first set at 12:04:00 (0.15 s after pulse 0 rose, to
# 12:04:00.00, so the PC's clock is 0.15 s behind), and from pulse 1 on every second is one line.
"$pcsim" --headless --start "2026-06-15 12:00:30" --until 215 --ntp-log "$dir/ntp" zeitfang 1 \
  >/dev/null
check "first sample at pulse 1 of 12:04 MESZ" \
  grep -Eq '^211\.000 2026-06-15T10:04:01Z 0\.150[0-9]{3} 0$' <(head -1 "$dir/ntp")
check "one sample a second" test "$(wc -l <"$dir/ntp")" = 4
err=$("$pcsim" --headless --until 5 --ntp-sock "$dir/none.sock" zeitfang 2>&1 >/dev/null); code=$?
check "no daemon's socket: 2 (got $code)" test "$code" = 2
check "no daemon's socket: the path and the reason" \
  grep -qx "pcsim: --ntp-sock $dir/none.sock: dort ist kein Socket (ENOENT)" <<<"$err"

# A wrong command line: exit 2, what is wrong and where the usage is, and no more.
for wrong in "--until soon" "--until 5 --until=6" "--untill 5" "--stats=1"; do
  # shellcheck disable=SC2086
  err=$("$pcsim" --headless $wrong zeitfang 2>&1 >/dev/null); code=$?
  check "$wrong: 2 (got $code)" test "$code" = 2
  check "$wrong: two lines" test "$(wc -l <<<"$err")" = 2
  check "$wrong: the option named" grep -q -- "^pcsim: --until\|^pcsim: unknown option --untill\|^pcsim: --stats" <<<"$err"
  check "$wrong: where the usage is" test "$(sed -n 2p <<<"$err")" = "See pcsim --help for the usage."
done
check "--until=5 taken" test "$("$pcsim" --headless --until=5 zeitfang | wc -l)" = 25
"$pcsim" --help | head -1 | grep -q '^usage: pcsim ' || check "--help: the usage" false
"$pcsim" --version | grep -Eqx 'pcsim [0-9]+\.[0-9]+' || check "--version" false

printf '# x\n0 0\n1.5 1\n1.0 0\n' >"$dir/bad.edges"
err=$("$pcsim" --headless --replay "$dir/bad.edges" zeitfang 2>&1 >/dev/null); code=$?
check "bad replay: 2 (got $code)" test "$code" = 2
check "bad replay names file and line" grep -q "bad.edges: line 4: times go backwards" <<<"$err"

# What is not an edge list is named, with exit 2: a directory, endless bytes, a huge time.
printf '0 0\n9.3e12 1\n' >"$dir/far.edges"
for replay in "$dir" /dev/zero "$dir/far.edges"; do
  err=$("$pcsim" --headless --until 5 --replay "$replay" zeitfang 2>&1 >/dev/null); code=$?
  check "replay of $replay: 2 (got $code)" test "$code" = 2
  check "replay of $replay: named" grep -q -- "--replay: $replay" <<<"$err"
done
check "a directory is said to be one" grep -q "is a directory" \
  <<<"$("$pcsim" --headless --replay "$dir" zeitfang 2>&1)"
check "an endless line is refused" grep -q "line 1: longer than 4096 bytes" \
  <<<"$("$pcsim" --headless --replay /dev/zero zeitfang 2>&1)"

# A full standard output loses the screen: said so, exit 2, as for the log files.
if [ -w /dev/full ]; then
  err=$("$pcsim" --headless --until 5 zeitfang 2>&1 >/dev/full); code=$?
  check "screen on a full stdout: 2 (got $code)" test "$code" = 2
  check "screen on a full stdout: said" grep -q "cannot write the screen" <<<"$err"
fi

"$pcsim" --headless --start "2026-12-24 23:57:30.5" --until 200 --seed 4 --jitter 20 \
  --record "$dir/run.edges" zeitfang 1 >"$dir/a"
"$pcsim" --headless --start "2026-12-24 23:57:30.5" --until 200 --replay "$dir/run.edges" \
  zeitfang 1 >"$dir/b"
check "a recorded run replays to the same screen" cmp -s "$dir/a" "$dir/b"
# Noise on top of a replay, from the seed: the same seed gives the same line, another another.
for run in 1:5 2:5 3:6; do
  "$pcsim" --headless --until 200 --replay "$dir/run.edges" --seed "${run#*:}" --jitter 30 \
    --spikes 20 --lose-per-hour 300 --record "$dir/noisy${run%:*}.edges" zeitfang 1 >/dev/null
done
check "noise on a replay: the same seed, the same line" cmp -s "$dir/noisy1.edges" "$dir/noisy2.edges"
check "noise on a replay: another seed, another line" \
  not cmp -s "$dir/noisy1.edges" "$dir/noisy3.edges"
check "noise on a replay: not the recording" not cmp -s "$dir/noisy1.edges" "$dir/run.edges"

"$pcsim" --headless --start "2026-06-15 12:00:50" --until 200 --screen-log "$dir/screen" \
  zeitfang 1 >/dev/null
check "screen log: a minute and its date at the moment shown" \
  grep -qx '130\.150 5 12:03:00 Uhr MESZ' "$dir/screen"
check "screen log: the date line" grep -qx '130\.150 6 Montag, den 15\. Juni 2026' "$dir/screen"
check "screen log: the message erased" grep -qx '70\.000 5 ' "$dir/screen"
check "screen log: the running count alone is no change" test "$(wc -l <"$dir/screen")" = 8
"$pcsim" --headless --start "2026-06-15 12:00:30.021" --until 0.2 --screen-log "$dir/screen" \
  zeitfang 1 /NOSYNC >/dev/null
check "a pulse in progress at the start is read" grep -qx '0\.179 5       00 Uhr' "$dir/screen"
# Two outputs naming one file are refused before either is opened: by the same name, through a
# link, or as two spellings of a file not yet there. The file keeps what it held. A device may
# take two outputs (nothing is overwritten there).
mkdir -p "$dir/sub"
echo "kept" >"$dir/same.log"
ln -s same.log "$dir/link.log"
while IFS='|' read -r what options; do
  read -ra words <<<"${options//DIR/$dir}"
  err=$("$pcsim" --headless --until 5 "${words[@]}" zeitfang 1 2>&1 >/dev/null); code=$?
  check "$what: 2 (got $code)" test "$code" = 2
  check "$what: named" grep -q "^pcsim: --[a-z-]* and --[a-z-]* name one file: " <<<"$err"
done <<'EOF_CASES'
one name twice|--screen-log DIR/same.log --ntp-log DIR/same.log
a link to it|--clock-log DIR/same.log --port-log DIR/link.log
not yet there, two spellings|--clock-log DIR/new.log --port-log DIR/sub/../new.log
EOF_CASES
check "one file: its content kept" test "$(cat "$dir/same.log")" = kept
check "one file: nothing created" test ! -e "$dir/new.log"
"$pcsim" --headless --until 5 --clock-log /dev/null --port-log /dev/null zeitfang 1 >/dev/null
code=$?
check "/dev/null twice: the run goes on (got $code)" test "$code" = 124

# A run refused at its start (no daemon's socket, no terminal, a log that cannot be written)
# leaves every file the user named as it was, and creates none.
for option in --clock-log --port-log --ntp-log --record --screen-log; do
  echo "data" >"$dir/p.log"
  "$pcsim" --headless --until 5 "$option" "$dir/p.log" --ntp-sock "$dir/none.sock" zeitfang 1 \
    >/dev/null 2>&1
  check "$option kept on a refused daemon socket" test "$(cat "$dir/p.log")" = data
  "$pcsim" "$option" "$dir/p.log" zeitfang 1 </dev/null >/dev/null 2>&1
  check "$option kept without a terminal" test "$(cat "$dir/p.log")" = data
  other=--screen-log; [ "$option" = --screen-log ] && other=--clock-log
  "$pcsim" --headless --until 5 "$option" "$dir/p.log" "$other" "$dir/sub" zeitfang 1 \
    >/dev/null 2>&1
  check "$option kept beside a log that is a directory" test "$(cat "$dir/p.log")" = data
  "$pcsim" --headless --until 5 "$option" "$dir/fresh.log" --ntp-sock "$dir/none.sock" \
    zeitfang 1 >/dev/null 2>&1
  check "$option not created on a refused run" test ! -e "$dir/fresh.log"
done
err=$("$pcsim" --headless --until 5 --clock-log "$dir/sub" zeitfang 2>&1 >/dev/null)
check "a log that is a directory: said so" grep -qx "pcsim: --clock-log: $dir/sub is a directory" <<<"$err"

# A headless run ended by SIGTERM stops where it is: every log ends with a whole line, the screen
# and the summary are printed, and the exit code names the signal. (A hundred days take about
# half a minute here: the kill comes well before the end.)
"$pcsim" --headless --until 8640000 --stats --clock-log "$dir/t.clock" --screen-log "$dir/t.screen" \
  --port-log "$dir/t.ports" --ntp-log "$dir/t.ntp" zeitfang 1 >"$dir/t.out" 2>"$dir/t.err" &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"; code=$?
check "SIGTERM: 143 (got $code)" test "$code" = 143
check "SIGTERM: the summary" grep -q '^pulses read  *[1-9][0-9]*$' "$dir/t.err"
check "SIGTERM: the screen" test "$(wc -l <"$dir/t.out")" = 25
for f in t.clock t.screen t.ports t.ntp; do
  check "SIGTERM: $f has lines, the last one whole" \
    test -s "$dir/$f" -a "$(tail -c 1 "$dir/$f" | od -An -c | tr -d ' ')" = '\n'
done

# /FILTER's --stats are its own counts: capture a's pulses read and sent on as samples (those
# whose rise lies close to its second's place: the module's rises wander), on capture a none more
# than 20 ms from its true second, its spikes, and no re-synchronisation; with every edge after 600 s moved 0.3 s later (the
# transmitter's second jumped), the lock is taken anew once.
# The PC's clock is right at the capture's start.
capture=$(cd "$(dirname "$0")/../data/recordings" && pwd)/dcf1-2012-01-10-a.edges
awk '/^#/ { print; next } { t = $1; if (t >= 600) t += 0.3; printf "%.6f %s\n", t, $2 }' \
  "$capture" >"$dir/jump.edges"
for replay in "$capture" "$dir/jump.edges"; do
  "$pcsim" --headless --stats --start "2012-01-10 01:28:54" --replay "$replay" --until 1803 \
    zeitfang 1 /FILTER /NOADJUST 2>"$dir/stats" >/dev/null
  resyncs=0; [ "$replay" = "$dir/jump.edges" ] && resyncs=1
  check "/FILTER stats of $(basename "$replay"): pulses read" \
    awk '/^pulses read / { exit !($3 > 1700) }' "$dir/stats"
  check "/FILTER stats of $(basename "$replay"): samples" \
    awk '/^samples for the time daemon / { exit !($6 > 700) }' "$dir/stats"
  [ "$replay" = "$capture" ] && check "/FILTER stats of capture a: no sample more than 20 ms off" \
    awk '/^samples against/ { getline; exit !($NF == 0) }' "$dir/stats"
  check "/FILTER stats of $(basename "$replay"): spikes" \
    awk '/^spikes filtered / { exit !($3 > 200) }' "$dir/stats"
  check "/FILTER stats of $(basename "$replay"): $resyncs re-synchronisation(s)" \
    grep -qx "re-synchronisations  *$resyncs" "$dir/stats"
done

err=$("$pcsim" --headless --clock-drift 20000 zeitfang 2>&1 >/dev/null); code=$?
check "clock drift out of range: 2 (got $code)" test "$code" = 2
check "clock drift out of range: message" grep -q "clock-drift" <<<"$err"
err=$("$pcsim" --headless --until 1 --screen-log /nonexistent/dir/log zeitfang 2>&1 >/dev/null)
code=$?
check "screen log not writable: 2 (got $code)" test "$code" = 2

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "pcsim command line: all checks passed"
