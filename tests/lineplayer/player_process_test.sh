#!/usr/bin/env bash
# line-player and the processes of its command, without a terminal: the player killed by any
# signal (SIGKILL too) leaves none of the command's processes running; a signal that would end
# the player ends the command, and the player then with the command's own ending; a command
# stopped and continued by another hand takes the player along. The command here is a wrapper
# shell with a child of its own, as a user's script would be (it never opens the device).
#   player_process_test.sh LINE_PLAYER EDGEFILE
set -u
player=$1
edges=$2
dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The command: records its group and its child's pid, then waits on the child.
start() {
  rm -f "$dir/group" "$dir/child" "$dir/done"
  "$player" --quiet "$edges" -- sh -c 'echo $$ >"$0/group"; sleep 60 & echo $! >"$0/child"; '"$1"'
    wait; touch "$0/done"' "$dir" --line /dev/ttyS0:DCD 2>"$dir/err" &
  player_pid=$!
  pids+=($player_pid)
  local _
  for _ in $(seq 1 200); do [ -s "$dir/child" ] && [ -s "$dir/group" ] && break; sleep 0.05; done
  group=$(cat "$dir/group")
  pids+=($(cat "$dir/child"))
}

# gone_within TENTHS: no process of the command's group is left.
group_gone_within() {
  local _
  for _ in $(seq 1 "$1"); do kill -0 -- "-$group" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

state() { awk '{ sub(/.*\) /, ""); print substr($0, 1, 1) }' "/proc/$1/stat" 2>/dev/null; }

# Killed by a signal it cannot catch, or by one it would not pass on before: the command ends.
for sig in KILL USR1 ALRM; do
  start ""
  kill -"$sig" "$player_pid"
  group_gone_within 100 || fail "SIG$sig to the player: the command's processes run on"
  wait "$player_pid" 2>/dev/null
done
# Passed on, the player ends with the command's own ending: the shell ended by SIGUSR1.
start ""
kill -USR1 "$player_pid"
wait "$player_pid"
code=$?
[ "$code" = 138 ] || fail "SIGUSR1: exit code $code, not 138 (128 + SIGUSR1)"

# The command stops itself; continued by another hand, the player goes on with it and ends when
# it does.
start 'kill -STOP $$;'
for _ in $(seq 1 100); do [ "$(state "$player_pid")" = T ] && break; sleep 0.1; done
[ "$(state "$player_pid")" = T ] || fail "the player did not stop with the command"
kill -CONT "$group"
kill "$(cat "$dir/child")"
for _ in $(seq 1 100); do [ -e "/proc/$player_pid" ] && [ "$(state "$player_pid")" != Z ] || break; sleep 0.1; done
if [ "$(state "$player_pid")" = T ]; then
  fail "the player stays stopped after the command went on"
else
  wait "$player_pid"
  code=$?
  [ "$code" = 0 ] && [ -e "$dir/done" ] || fail "after the stop: exit code $code, done: $(ls "$dir")"
fi

[ "$failures" = 0 ] || exit 1
echo "line-player's command processes: all checks passed"
