#!/bin/bash
# A scheduled update and deploy on the whole road: the scheduler service
# oskarn run by the host daemon fires a daily job, its task class is made
# in the surrogate host brossel under the library account, and the engine
# there updates the library Lib from its parent P and deploys the CID C1.
# The scheduler's clock is moved (the test tree's TARNHOLD_TEST_CLOCK_OFFSET,
# which hostd passes on to its services) so that the job's time is 10 s
# away. Run as root, the library account stands for the Unix user nobody,
# and the surrogate must run as it.
# Usage: scheduled_update_deploy.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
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
C1="$TMP/C1"
as_nobody=
[ "$(id -u)" -eq 0 ] && as_nobody=1

step "P at v2; Lib subscribed to its package, with the CID C1"
make_parent v2 > /dev/null
"$bin/lumet-run" create "$Lib" > /dev/null
"$bin/lumet-run" set-parent "$Lib" primary "$P" > /dev/null
"$bin/lumet-run" subscribe "$Lib" "$pkg" > /dev/null
"$bin/lumet-run" add-cid "$Lib" "$C1" "$pkg" auto 2 > /dev/null
mkdir -p "$C1"
if [ -n "$as_nobody" ]; then
  # The library account's Unix user reaches the scratch tree and owns
  # the library and the CID, as a library's account does.
  chmod 755 "$TMP"
  chown -R nobody "$Lib" "$C1"
fi
"$bin/hsdump" --library "$Lib" > "$TMP/lib-before.txt"
before=$(current "$Lib")
echo "Lib's generation before: $before"

step "the host daemon, the scheduler service and the library account"
start_hostd
register_scheduler
set_library_account
"$bin/hostctl" service query QuormScheduler
stop_hostd

step "a daily update-deploy job at HH:MM, 10 s away on the scheduler's clock"
# The offset is fixed when hostd starts: HH:MM is set "margin" seconds
# after that, so that the job is added about 10 s before its time. A start
# slower than that (a loaded machine) is tried again with a wider margin.
margin=12
for try in 1 2 3; do
  now=$(date +%s)
  target=$(((now + margin + 60) / 60 * 60))
  offset=$((target - now - margin))
  hhmm=$(date -d "@$target" +%H:%M)
  today=$(date -d "@$target" +%F)
  tomorrow=$(date -d "@$((target + 86400))" +%F)
  TARNHOLD_TEST_CLOCK_OFFSET=$offset start_hostd
  scheduler_up
  away=$((target - offset - $(date +%s)))
  [ "$away" -ge 6 ] && break
  echo "the service took $((margin - away)) s to start; again with a wider margin"
  stop_hostd
  margin=$((margin * 2))
done
[ "$away" -ge 6 ] || fail "the service started too slowly three times"
mark_events
"$bin/ssctl" add --library "$Lib" --task update-deploy --daily "$hhmm" | tee "$TMP/add.txt"
away=$((target - offset - $(date +%s)))
grep -qx "job [0-9]* next $today $hhmm" "$TMP/add.txt" || fail "the job does not run next at $today $hhmm"
echo "the job runs at $hhmm on the scheduler's clock, $away s away"

step "within 60 s: a new generation, C1 equal to P's package, the task's report"
: > "$TMP/seen.txt"
: > "$TMP/uids.txt"
deadline=$((SECONDS + away + 60))
done_run=
while ((SECONDS < deadline)); do
  while read -r pid account uid; do
    echo "$pid $account $uid" >> "$TMP/seen.txt"
    sed -n 's/^Uid:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2> /dev/null >> "$TMP/uids.txt" || true
  done < <(surrogates_of "$appid_update_deploy")
  if new_events --brief > "$TMP/events.txt" 2> /dev/null &&
    grep -qF "The \"$Lib\" library deploy task has" "$TMP/events.txt"; then
    done_run=1
    break
  fi
  sleep 0.2
done
[ -n "$done_run" ] || fail "no deploy report within $((away + 60)) s: $(tail -5 "$TMP/hostd.log")"
cat "$TMP/events.txt"
grep -qF "  The \"$Lib\" library update task has succeeded." "$TMP/events.txt" || fail "the update did not succeed"
grep -qF "  The \"$Lib\" library deploy task has succeeded." "$TMP/events.txt" || fail "the deploy did not succeed"
after=$(current "$Lib")
[ -n "$after" ] && [ "$after" != "$before" ] || fail "Lib has no new generation ($before, then $after)"
echo "Lib's generation after: $after"
diff -r -x vdeploy.dll "$P/pkgA" "$C1/pkgA" || fail "C1/pkgA differs from P's package"
echo "C1/pkgA holds P's package"

step "the job's next run: tomorrow at $hhmm"
"$bin/ssdump" "$TARNHOLD_ROOT/scheduler/SSData.idx" | tee "$TMP/ssdump.txt"
grep -q "^job [0-9]*: owner .*, next run $tomorrow $hhmm," "$TMP/ssdump.txt" || fail "the next run is not $tomorrow $hhmm"

step "the surrogate: one brossel under $lib_account while it ran, gone afterwards"
sort -u "$TMP/seen.txt" | tee "$TMP/surrogates.txt"
[ "$(cut -d' ' -f1 "$TMP/surrogates.txt" | sort -u | wc -l)" -eq 1 ] ||
  fail "not one surrogate of $appid_update_deploy ran the task"
[ "$(cut -d' ' -f2 "$TMP/surrogates.txt")" = "$lib_account" ] || fail "the surrogate did not run as $lib_account"
no_surrogate() { [ -z "$(surrogates_of "$appid_update_deploy")" ]; }
within 15 no_surrogate || fail "the surrogate still runs after its task"
echo "the surrogate ended after the task"
if [ -n "$as_nobody" ]; then
  sort -u "$TMP/uids.txt" > "$TMP/uid.txt"
  [ "$(cat "$TMP/uid.txt")" = 65534 ] || fail "the surrogate's uid in /proc was $(tr '\n' ' ' < "$TMP/uid.txt"), not 65534"
  echo "the surrogate ran as uid 65534 (nobody), as /proc showed"
else
  echo "(not root: the library account stands for no Unix user of its own, and the uid is not checked)"
fi

stop_hostd
finish scheduled_update_deploy
