#!/bin/bash
# The surrogate of a running task killed: a run-now update of Lib from a
# parent that nginx serves slowly (limit_rate) runs in brossel under the
# library account; the surrogate is killed with SIGKILL in the middle. The
# scheduler shows the task as lost, reports it (event 0x40000B20) and runs
# on; the next run takes the library's lock at once in a new surrogate.
# Then the service is stopped while a task runs that does not stop: the
# service waits "TaskStopTimeout" and ends, and the surrogate ends with it
# (the host daemon ends it with SIGKILL when it goes on).
# Usage: surrogate_killed.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$here/data"
# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"
# shellcheck source=tests/e2e/lib/tasks.sh
source "$here/lib/tasks.sh"
trap 'sched_kill_hostd; cleanup' EXIT

P="$TMP/srv/P"
Lib="$TMP/Lib"
web="$TMP/web"
gen="$TMP/gen"

# nginx serving P, at RATE bytes a second for each file (0: no limit).
start_nginx() {
  mkdir -p "$web/temp"
  one_server_conf "$P" "$1" > "$web/nginx.conf"
  run_nginx "$port"
}
serve_at() {
  stop_nginx
  local try
  for try in 1 2 3 4 5; do
    port=${port:-$(free_port)}
    start_nginx "$1" && return
    port=
  done
  fail "nginx did not start: $(tail -1 "$web/error.log")"
}

step "P with a package of 4 MB, served by nginx at 128 KiB/s"
/usr/bin/python3 "$here/killdata.py" "$gen" 16 4
mkdir -p "$P"
cp -r "$gen/A/." "$P/"
cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
rollout=1 import_definition "$gen/A.pdl" > /dev/null
port=
serve_at 128k
"$bin/lumet-run" create "$Lib" > /dev/null
"$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port/" > /dev/null
"$bin/lumet-run" subscribe "$Lib" "$pkg" > /dev/null
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$TMP"
  chown -R nobody "$Lib"
fi

step "the host daemon, the scheduler service and the library account"
start_hostd
register_scheduler
set_library_account

# The running tasks of Lib: "ID STATE" a line.
tasks_of_lib() { "$bin/ssctl" tasks | awk -v lib="$Lib" '$1 == "task" && $10 == lib { print $2, $4 }'; }
running() { tasks_of_lib | grep -q ' 2$'; }
no_task() { [ -z "$(tasks_of_lib)" ]; }
one_surrogate() {
  surrogate=$(surrogates_of "$appid_update" | cut -d' ' -f1)
  [ -n "$surrogate" ] && [ "$(wc -w <<< "$surrogate")" -eq 1 ]
}

step "a run-now update, its surrogate killed with SIGKILL while it downloads"
mark_events
"$bin/ssctl" run --library "$Lib" --task update --wait 120 > "$TMP/run1.txt" 2>&1 &
run1=$!
within 30 running || fail "ssctl tasks never showed the update running: $(cat "$TMP/run1.txt")"
task_id=$(tasks_of_lib | cut -d' ' -f1)
echo "running: task $task_id"
within 10 one_surrogate || fail "hostctl ps lists no single surrogate of Update"
killed=$surrogate
kill -KILL "$killed"
echo "killed brossel $killed"
killed_at=$SECONDS
within 10 no_task || fail "ssctl tasks still lists the update 10 s after its surrogate was killed: $(tasks_of_lib)"
# The record of message 0x40000B20, as the scheduler reports its events:
# the reporter's record of category Scheduler holding its text.
lost_text="for the library $Lib ended without a result: its process stopped."
lost() { new_events --brief 2> /dev/null | grep -qF "$lost_text"; }
left=$((killed_at + 10 - SECONDS))
within $((left > 0 ? left : 1)) lost || fail "no record of 0x40000B20 naming Lib: $(new_events --brief | tail -5)"
new_events --brief | awk '/^Record / { head = $0 } index($0, text) { print head; print }' text="$lost_text" |
  tee "$TMP/lost.txt"
grep -q '(Scheduler), ' "$TMP/lost.txt" || fail "the record of the lost task is not of the category Scheduler"
grep -qF "The task $task_id $lost_text" "$TMP/lost.txt" || fail "the record does not name the task $task_id"
"$bin/hostctl" service query QuormScheduler | tee "$TMP/query.txt"
grep -q RUNNING "$TMP/query.txt" || fail "the scheduler did not run on"
wait "$run1" || true
echo "the task of the killed surrogate: $(cat "$TMP/run1.txt")"

step "a second run: a new surrogate, the lock taken at once, the lock free afterwards"
serve_at 0
mark_events
started=$SECONDS
"$bin/ssctl" run --library "$Lib" --task update --wait 120 > "$TMP/run2.txt" 2>&1 &
run2=$!
within 30 one_surrogate || fail "hostctl ps lists no single surrogate of Update for the second run"
[ "$surrogate" != "$killed" ] || fail "the killed surrogate is listed again"
echo "the second run's surrogate: brossel $surrogate"
wait "$run2" || fail "ssctl run --wait: $(cat "$TMP/run2.txt")"
cat "$TMP/run2.txt"
grep -qx 'result 0x00000000' "$TMP/run2.txt" || fail "the second run failed"
new_events --brief > "$TMP/events2.txt"
# What the killed update left is repaired, with warnings at most.
grep -qF "  The \"$Lib\" library update task has succeeded" "$TMP/events2.txt" ||
  fail "the second update did not succeed: $(cat "$TMP/events2.txt")"
diff -r "$P/pkgA" "$Lib/pkgA" || fail "Lib/pkgA differs from P/pkgA"
grep -qi 'library is not accessible' "$TMP/events2.txt" && fail "mcid.lok was still held"
echo "the second run took $((SECONDS - started)) s"
"$bin/hsdump" --library "$Lib" | tee "$TMP/lib.txt" | grep -x 'lock: free' || fail "Lib's lock is held"

step "the service stopped during a task that does not stop: its surrogate ended after TaskStopTimeout"
"$bin/regtool" set "$scheduler_settings" TaskStopTimeout dword 2 > /dev/null
# A new rollout for the update to take, slowly again.
rm -rf "${P:?}/pkgA" "$P/setup.exe"
cp -r "$gen/B/." "$P/"
cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
rollout=2 import_definition "$gen/B.pdl" > /dev/null
serve_at 64k
"$bin/ssctl" run --library "$Lib" --task update > "$TMP/run3.txt" 2>&1 || fail "ssctl run: $(cat "$TMP/run3.txt")"
within 30 running || fail "ssctl tasks never showed the third update running"
within 10 one_surrogate || fail "hostctl ps lists no single surrogate of Update"
stuck=$surrogate
stop_started=$SECONDS
"$bin/hostctl" service stop QuormScheduler > "$TMP/stop.txt" 2>&1 || true
stopped() { "$bin/hostctl" service query QuormScheduler | grep -q STOPPED; }
within 20 stopped || fail "the scheduler did not stop: $(cat "$TMP/stop.txt")"
gone() { ! kill -0 "$stuck" 2> /dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$stuck/status" 2> /dev/null; }
within 5 gone || fail "the surrogate $stuck runs on after the service stopped"
took=$((SECONDS - stop_started))
echo "the service stopped and its surrogate $stuck was ended, $took s after the stop"
[ "$took" -ge 2 ] || fail "the service did not wait TaskStopTimeout (2 s) for its task"
[ -z "$(surrogates_of "$appid_update")" ] || fail "hostctl ps still lists a surrogate of Update"

stop_hostd
finish surrogate_killed
