#!/bin/bash
# The object directory of a computer's host daemon between real processes:
# lumet-run's update publishes its progress through the engine's reporter,
# and a real progress store of another process sees it entry by entry. A
# second store killed with SIGKILL in the middle leaves the reporter
# running.
# Usage: progress.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
bin=$tree/bin
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2> /dev/null || true; done
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in hostd.log run.out kept.out killed.out; do
    [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -5 "$work/$log" >&2; }
  done
  exit 1
}
wait_for() {  # file, text, seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -qF -- "$2" "$1" 2> /dev/null && return 0; sleep 0.1; done
  fail "no \"$2\" in $1 within $3 s: $(tail -3 "$1" 2> /dev/null)"
}

export TARNHOLD_ROOT="$work/root"
mkdir -p "$TARNHOLD_ROOT"
cd "$work"
for m in Lumet Alderon Pellow Fennet; do "$bin/regsvr" "$tree/lib/lib$m.so" > /dev/null; done
"$bin/hostd" --foreground > hostd.log 2>&1 &
hostd=$!
pids+=("$hostd")
wait_for hostd.log " serves at " 30

# A parent and a library, as the README's First library makes them.
mkdir -p first
cp -r "$source_tree/examples/first/parent" first/
cp "$tree/lib/vdeploy.dll" first/parent/tools/
sed "s/@PLUGIN_SIZE@/$(stat -c %s first/parent/tools/vdeploy.dll)/" "$source_tree/examples/first/tools.pdl" > first/tools.pdl
(cd first/parent && "$bin/pdlc" -o ../tools.idx ../tools.pdl) > /dev/null
"$bin/lumet-run" create first/parent > /dev/null
(cd first/parent && "$bin/lumet-run" import "$PWD" ../tools.pdl) > /dev/null
"$bin/lumet-run" mark-in-library first/parent > /dev/null
"$bin/lumet-run" create first/lib > /dev/null
"$bin/lumet-run" set-parent first/lib primary "$PWD/first/parent" > /dev/null
"$bin/lumet-run" subscribe first/lib '{F1000005-0000-4000-8000-000000000001}' > /dev/null

# Two stores of other processes, each fed until its input ends.
mkfifo kept.in killed.in
"$bin/progress_watcher" < kept.in > kept.out 2>&1 &
pids+=($!)
kept=$!
exec 3> kept.in
"$bin/progress_watcher" < killed.in > killed.out 2>&1 &
pids+=($!)
killed=$!
exec 4> killed.in
wait_for kept.out registered 30
wait_for killed.out registered 30

"$bin/lumet-run" update first/lib --progress > run.out 2>&1 &
run=$!
pids+=("$run")
# The second store goes at the first entry either store sees.
for ((i = 0; i < 300; i++)); do
  [ "$(grep -c '^{' kept.out killed.out | awk -F: '{ s += $2 } END { print s }')" -gt 0 ] && break
  sleep 0.01
done
kill -9 "$killed"
wait "$run" || fail "the update with a store killed under it exited with $?: $(tail -3 run.out)"
grep -q '^0x00000000' run.out || fail "the update did not succeed: $(tail -3 run.out)"
exec 3>&- 4>&-
wait "$kept" || fail "the store that stayed ended with $?"

# What the store saw is what the reporter said, one entry, state by state.
awk '/^[0-9.]+ / { print $1 }' run.out > said.txt
grep '^{' kept.out > seen.txt || fail "the store saw no entry: $(cat kept.out)"
[ "$(cut -d' ' -f1 seen.txt | sort -u | wc -l)" -eq 1 ] || fail "the store saw more than the task's entry"
[ "$(wc -l < seen.txt)" -ge 2 ] || fail "the store saw one state only: $(cat seen.txt)"
while read -r id percent; do
  awk -v p="$percent" '{ d = $1 - p; if (d < 0) d = -d; if (d < 0.01) found = 1 } END { exit !found }' said.txt ||
    fail "the store saw $percent, which the task never said ($(tr '\n' ' ' < said.txt))"
done < seen.txt
echo "the store of another process saw $(wc -l < seen.txt) states of the task's entry: $(cut -d' ' -f2 seen.txt | tr '\n' ' ')"

kill -TERM "$hostd"
wait "$hostd" || fail "hostd ended with $?"
echo "progress: passed"
