#!/bin/bash
# The scheduler service as a computer runs it, under its host daemon:
# registered with oskarn Register and started by the daemon; each library's
# jobs its own; the jobs kept across a stop and a start; a store that holds
# a prefix of the jobs added when the service is killed with SIGKILL in the
# middle of 100 adds; a damaged store reported in the event log; a job's
# task run at once in its surrogate; and oskarn Unregister, which leaves no
# key and no service behind.
# Usage: scheduler_service.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
bin="$tree/bin"
work=$(mktemp -d)
# shellcheck source=tests/e2e/lib/scheduler.sh
source "$(dirname "$0")/lib/scheduler.sh"
cleanup() {
  sched_kill_hostd
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- hostd.log" >&2
  tail -15 "$work/hostd.log" >&2 || true
  exit 1
}
step() { printf '\n== %s\n' "$*"; }

export TARNHOLD_ROOT="$work/root"
mkdir -p "$TARNHOLD_ROOT"
cd "$work"
class='{FDC24079-E471-482B-A18D-991FB37B46F1}'
keys=("HKCR\\CLSID\\$class" "HKCR\\AppID\\$class" 'HKCR\Quorm.Scheduler'
  'HKLM\SYSTEM\CurrentControlSet\Services\QuormScheduler')
L1='C:\Libraries\One'
L2='\\LIBSRV\Two\'
ctl() { "$bin/ssctl" "$@"; }
# The ids "ssctl jobs" lists for a library, one a line.
ids() { ctl jobs --library "$1" | sed -n 's/^job \([0-9]*\) next .*/\1/p'; }
# The ids of the jobs in the store, as ssdump prints them, one a line.
stored_ids() { "$bin/ssdump" "$(sched_store)" | sed -n 's/^job \([0-9]*\): .*/\1/p'; }
dump_keys() {
  local key
  for key in "${keys[@]}"; do
    "$bin/regtool" dump "$key" || echo "($key: none)"
  done
}

sched_register_modules || fail "the modules could not be registered"
sched_start_hostd "$work/hostd.log" || fail "hostd did not start"

step "1. oskarn Register with the host daemon"
dump_keys > keys.none 2> /dev/null
[ "$(grep -c ': none)$' keys.none)" -eq ${#keys[@]} ] || fail "keys before Register: $(cat keys.none)"
sched_register || fail "Register"
"$bin/hostctl" service query QuormScheduler | tee query.out
grep -q '^QuormScheduler: RUNNING' query.out || fail "the service does not run: $(cat query.out)"
dump_keys > keys.before
grep -q '"LocalService" = REG_SZ "QuormScheduler"' keys.before || fail "no LocalService: $(cat keys.before)"
grep -q '"ImagePath" = REG_EXPAND_SZ "\\".*/oskarn\\""' keys.before || fail "no service record: $(cat keys.before)"
"$bin/regtool" dump 'HKLM\Software\Veltra\Tarnhold' | grep -q '"SchedulerInitialised" = REG_DWORD 0x00000001 (1)$' ||
  fail "no SchedulerInitialised = 1: $("$bin/regtool" dump 'HKLM\Software\Veltra\Tarnhold')"
echo "registered: $(grep -c '^\[HK' keys.before) keys, the service RUNNING"

step "2. each library's jobs, and a commit of L1 that leaves L2's"
ctl add --library "$L1" --task standin --daily 08:30 > add1.out || fail "add to L1: $(cat add1.out)"
ctl add --library "$L1" --task standin --weekly Mon,Fri 07:05 >> add1.out || fail "add to L1"
ctl add --library "$L2" --task standin --daily 09:00 > add2.out || fail "add to L2: $(cat add2.out)"
[ "$(ids "$L1" | wc -l)" -eq 2 ] || fail "L1 lists $(ids "$L1" | wc -l) jobs, not 2"
l2=$(ids "$L2")
[ "$(echo "$l2" | wc -w)" -eq 1 ] || fail "L2 lists \"$l2\", not one job"
for id in $(ids "$L1"); do ctl remove "$id" --library "$L1" || fail "remove $id of L1"; done
[ -z "$(ids "$L1")" ] || fail "L1 still lists $(ids "$L1")"
[ "$(ids "$L2")" = "$l2" ] || fail "L2 lists \"$(ids "$L2")\" after L1's commit, not \"$l2\""
# Another library of the same path, written otherwise, is the same library.
[ "$(ids '\\libsrv\two')" = "$l2" ] || fail "\\\\libsrv\\two is not L2"
echo "L1's jobs removed, L2's job $l2 kept"

step "3. hostctl service stop and start keep the jobs"
"$bin/ssdump" "$(sched_store)" > dump.before
ctl jobs --library "$L2" > jobs.before
"$bin/hostctl" service stop QuormScheduler || fail "service stop"
sched_wait_state STOPPED 60 || fail "the service did not stop"
"$bin/hostctl" service start QuormScheduler || fail "service start"
sched_wait_state RUNNING 60 || fail "the service did not start again"
"$bin/ssdump" "$(sched_store)" > dump.after
ctl jobs --library "$L2" > jobs.after
cmp -s dump.before dump.after || fail "ssdump after the restart: $(diff dump.before dump.after)"
cmp -s jobs.before jobs.after || fail "ssctl jobs after the restart: $(diff jobs.before jobs.after)"
echo "the same $(grep -c '^job ' dump.after) job(s) before and after"

step "4. SIGKILL of the service during 100 adds"
before_kill=$(stored_ids | sort)
endpoint=$(sched_endpoint) || fail "no endpoint of the service"
victim=$(sched_service_pid)
# The adds reach the service at its endpoint, so that the first one after
# the kill fails and ends the loop rather than starting the service again.
(
  for i in $(seq 1 100); do
    ctl --endpoint "$endpoint" add --library "C:\\Kill\\$i" --task standin --daily 06:30 || exit 0
  done
) > adds.out 2> adds.err &
adder=$!
# The kill comes after 10 to 49 answers, at a moment of the next adds.
target=$((10 + RANDOM % 40))
for ((i = 0; i < 1200; i++)); do
  [ "$(grep -c '^job ' adds.out)" -ge "$target" ] && break
  kill -0 "$adder" 2> /dev/null || break
  sleep 0.05
done
sleep "0.$((RANDOM % 10))"
kill -KILL "$victim"
wait "$adder"
added=$(grep -c '^job ' adds.out || true)
[ "$added" -ge "$target" ] && [ "$added" -lt 100 ] || fail "$added adds answered around the kill"
sched_wait_state STOPPED 30 || fail "the killed service does not show stopped"
"$bin/hostctl" service start QuormScheduler || fail "service start after the kill"
sched_wait_state RUNNING 60 || fail "the service did not come back"
"$bin/ssdump" "$(sched_store)" > dump.killed || fail "the store does not load: $(cat dump.killed)"
grep -q ': sealed object-tree file, ' dump.killed || fail "ssdump: $(head -1 dump.killed)"
# Every add that was answered is stored, and at most the one in flight more,
# after all of them.
# (comm wants the text order, not the numbers'.)
sed -n 's/^job \([0-9]*\) next .*/\1/p' adds.out | sort > answered
stored_ids | sort | comm -23 - <(echo "$before_kill") > kept
missing=$(comm -23 answered kept | wc -l)
extra=$(comm -13 answered kept)
[ "$missing" -eq 0 ] || fail "$missing answered add(s) not in the store"
[ "$(echo "$extra" | wc -w)" -le 1 ] || fail "stored but never answered: $extra"
[ -z "$extra" ] || [ "$extra" -gt "$(sort -n answered | tail -1)" ] || fail "the unanswered job $extra is not the last"
ctl jobs --library 'C:\Kill\1' | grep -q '^job ' || fail "the first job added is not listed"
echo "killed after $added answered adds; the store holds $(wc -l < kept) of them${extra:+ (and the one in flight)}"

step "5. a job's task at once, in its surrogate"
# The run's result is Execute's; while the task works, the daemon lists the
# surrogate it started for the service, and the service lists the task.
ctl run --library "$L1" --task standin --run-ms 8000 --wait 90 > run.out 2> run.err &
runner=$!
surrogate=
for ((i = 0; i < 300; i++)); do
  surrogate=$("$bin/hostctl" ps | awk -F'\t' '$2 == "surrogate" { print $1; exit }')
  [ -n "$surrogate" ] && break
  sleep 0.1
done
[ -n "$surrogate" ] || fail "no surrogate while the task runs"
[ "$(readlink -f "/proc/$surrogate/exe")" = "$(readlink -f "$bin/brossel")" ] || fail "the surrogate is not brossel"
for ((i = 0; i < 300; i++)); do
  ctl tasks > tasks.out
  grep -qF " library $L1 text Stand-in task at work" tasks.out && break
  sleep 0.1
done
grep -qF " library $L1 text Stand-in task at work" tasks.out || fail "the service does not list the task: $(cat tasks.out)"
wait "$runner" || fail "run: $(cat run.out run.err)"
[ "$(cat run.out)" = "result 0x00000000" ] || fail "run at once: $(cat run.out)"
# Once the monitor has dropped the ended task, the surrogate ends.
for ((i = 0; i < 300; i++)); do
  [ -d "/proc/$surrogate" ] || break
  sleep 0.1
done
[ ! -d "/proc/$surrogate" ] || fail "the surrogate $surrogate still runs"
echo "the task ran in brossel ($surrogate), which ended after it: $(cat run.out)"

step "6. a damaged store: the event and 0x80040B00"
"$bin/hostctl" service stop QuormScheduler > /dev/null || fail "service stop"
sched_wait_state STOPPED 60 || fail "the service did not stop"
cp "$(sched_store)" store.good
head -c 100 /dev/zero > "$(sched_store)"
records=$("$bin/evtlog" --source 'Vesk Library' --brief | grep -c '^Record ' || true)
"$bin/hostctl" service start QuormScheduler > /dev/null || fail "service start with a damaged store"
sched_wait_state RUNNING 60 || fail "the service with a damaged store does not run"
# The event reporter writes the text of 0x40000B13 as an alert text entry
# (event 0xc0000ff1) under the category Scheduler.
"$bin/evtlog" --source 'Vesk Library' --brief | awk -v skip="$records" '/^Record / { n++ } n > skip' > events.new
grep -A1 '(Scheduler), event 0xc0000ff1$' events.new | grep -qx '  The scheduler could not be started. SCHED 0x80040b00' ||
  fail "no entry of 0x40000B13 under Scheduler: $(cat events.new)"
rc=0
ctl jobs > damaged.out 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q '0x80040B00' damaged.out || fail "ssctl jobs on a damaged store ($rc): $(cat damaged.out)"
cmp -s <(head -c 100 /dev/zero) "$(sched_store)" || fail "the damaged store was not kept as it was"
cat events.new
cat damaged.out
"$bin/hostctl" service stop QuormScheduler > /dev/null || fail "service stop"
sched_wait_state STOPPED 60 || fail "the service did not stop"
cp store.good "$(sched_store)"

step "7. oskarn Unregister"
"$bin/hostctl" service start QuormScheduler > /dev/null || fail "service start"
sched_wait_state RUNNING 60 || fail "the service did not start"
"$bin/oskarn" Unregister || fail "Unregister exited with $?"
dump_keys > keys.after 2> /dev/null
[ "$(grep -c ': none)$' keys.after)" -eq ${#keys[@]} ] || fail "keys left after Unregister: $(cat keys.after)"
[ -z "$(sched_state)" ] || fail "the service is still there: $(sched_state)"
[ -z "$(sched_service_pid)" ] || fail "oskarn still runs"
echo "gone: the $(grep -c '^\[HK' keys.before) keys and the service record"
[ -f "$(sched_store)" ] || fail "Unregister removed the store"

sched_stop_hostd || fail "hostd ended with $?"
echo
echo "scheduler_service: passed"
