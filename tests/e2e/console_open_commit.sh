#!/bin/bash
# The console on the whole road: a library opened from a console file in
# the real console (off screen, driven by consoledrive), a package
# subscribed and committed, an update run now through the scheduler
# service (from the parent served slowly by nginx, so that its progress
# shows), and a commit refused because the library changed under it.
# The host daemon runs the scheduler oskarn, whose task classes run in a
# surrogate under the library account.
# Usage: console_open_commit.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$here/data"
# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"
# shellcheck source=tests/e2e/lib/tasks.sh
source "$here/lib/tasks.sh"
# shellcheck source=tests/e2e/lib/console.sh
source "$here/lib/console.sh"
trap 'sched_kill_hostd; cleanup' EXIT

step "1. P with A and B; Lib subscribed to A and updated; the services; the console file"
make_library
start_services
"$bin/corrinfile" "$console_file" "$lib_unc" || fail "corrinfile"
"$bin/hsdump" --library "$Lib" > "$TMP/lib-before.txt"
echo "Lib: generation $(generation_number "$TMP/lib-before.txt"), current $(current "$Lib")"

step "2. the console shows the tree and package A"
drive open << EOF
open $console_file
tree
select "Vesk Library" Packages All
rows
EOF
for scope in "Vesk Library" "Vesk Library > Packages" "Vesk Library > Packages > All" \
  "Vesk Library > Packages > Unsubscribed" "Vesk Library > Packages > Subscribed" \
  "Vesk Library > Packages > Published" "Vesk Library > Central installations" \
  "Vesk Library > Schedules" "Vesk Library > Waste bin contents"; do
  saw open "scope $scope" || fail "the tree lacks $scope"
done
[ "$(grep -c '^scope ' "$TMP/open.out")" -eq 9 ] || fail "the tree has other items than the nine"
grep -q $'^row A\t' "$TMP/open.out" || fail "All does not show package A"
! grep -q '^message ' "$TMP/open.out" || fail "opening showed a message"
# The console program itself opens it too, reaching the scheduler through
# the host daemon: no message box (they go to standard error here).
rc=0
TARNHOLD_MESSAGE_ANSWER=ok QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$here/../../console/tests/lsan.supp" \
  timeout -k 5 120 "$bin/tarnhold-console" --picture "$TMP/console.png" "$console_file" 2> "$TMP/console.err" || rc=$?
[ "$rc" -ne 124 ] || fail "tarnhold-console did not end within 120 s"
[ "$rc" -eq 0 ] || fail "tarnhold-console did not show the console file: $(tail -3 "$TMP/console.err")"
! grep -q '^message box: ' "$TMP/console.err" || fail "tarnhold-console showed a message: $(cat "$TMP/console.err")"
[ -s "$TMP/console.png" ] || fail "tarnhold-console wrote no picture"

step "3. in edit mode, command 100 on B and a commit: one more generation, B subscribed"
drive subscribe << EOF
open $console_file
select "Vesk Library"
menu
command 140
menu
select "Vesk Library" Packages All
select-row B
menu row
command 100 row
select "Vesk Library" Packages Subscribed
rows
EOF
grep -q $'^row B\t' "$TMP/subscribe.out" || fail "Subscribed does not show B"
! grep -q '^message Vesk Library: .*\(rror\|modified\)' "$TMP/subscribe.out" || fail "the commit showed a failure"
"$bin/hsdump" --library "$Lib" > "$TMP/lib-after.txt"
[ "$(generation_number "$TMP/lib-after.txt")" -eq $(($(generation_number "$TMP/lib-before.txt") + 1)) ] ||
  fail "the commit did not add one generation"
generation=$(current "$Lib")
"$bin/hsdump" "$Lib$generation" > "$TMP/generation.txt"
echo "the commit's generation: $generation"
flags=$(package_flags "$TMP/generation.txt" "$pkgB")
(((${flags:-2} & 4) != 0)) || fail "B's flags are ${flags:-2}, without 0x04"
echo "B's flags: $flags"
grep -qF 'class id {9CC2ED61-0719-11D4-B131-00105A305A2B}' "$TMP/generation.txt" ||
  fail "the generation lacks the schedules set {9CC2ED61-...}"

step "4. update now, answered Yes: a status text ending in %, Lib/pkgB equal to P's"
# P served by nginx at 1500 bytes a second, so that the task runs for some
# seconds and the console's task monitor, which asks once a second, sees it.
web="$TMP/web"
mkdir -p "$web/temp"
for try in 1 2 3; do
  port=$(free_port)
  one_server_conf "$TMP/srv" 1500 > "$web/nginx.conf"
  run_nginx "$port" && break
  [ "$try" -lt 3 ] || fail "nginx did not start: $(tail -1 "$web/error.log")"
done
"$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port/P/" > /dev/null || fail "lumet-run set-parent"
drive update << EOF
open $console_file
select "Vesk Library"
answer yes
dialog "Update library" OK
command 143
wait-status '%$' 0
EOF
saw update "message Vesk Library: Are you sure you want to run an update now?" || fail "update now did not ask first"
diff -r "$P/pkgB" "$Lib/pkgB" || fail "Lib/pkgB differs from P's"
echo "Lib/pkgB holds P's package B"
grep -q '|GET /P/pkgB/defs.dat ' "$web/access.log" || fail "the update did not fetch B's files from nginx"
stop_nginx

step "5. set-level 2 between entering edit mode and committing: modified by another, level 2 kept"
"$bin/hsdump" "$Lib$(current "$Lib")" | grep -qx '      key 9: U16 2' && fail "Lib is at level 2 already"
before=$(current "$Lib")
drive modified << EOF
open $console_file
select "Vesk Library"
command 140
exec $bin/lumet-run set-level $Lib 2
select "Vesk Library" Packages All
select-row B
command 101 row
echo after the refused commit
select "Vesk Library"
menu
select "Vesk Library" Packages All
select-row B
command 101 row
EOF
modified='message Vesk Library: The library has been modified by another user or task. Your console will now be updated.\n\nPlease re-enter the changes that you want to make.'
saw modified "$modified" || fail "the commit did not say the library was modified by another"
[ "$(sed -n '/^> command 101 row/,/^echo after/p' "$TMP/modified.out" | grep -c '^message ')" -eq 1 ] ||
  fail "the refused commit showed more than its one message"
# Still in edit mode (state 2): Rollback is offered, Edit Library is not.
sed -n '/^after the refused commit/,$p' "$TMP/modified.out" > "$TMP/modified-after.txt"
grep -qx 'menu 142 on Rollback Changes' "$TMP/modified-after.txt" || fail "the console left edit mode"
! grep -q '^menu 140 ' "$TMP/modified-after.txt" || fail "the console offers Edit Library again"
# The next commit starts from the refreshed library: level 2 stays, and B
# is no longer subscribed.
after=$(current "$Lib")
[ "$after" != "$before" ] || fail "neither set-level nor the second commit wrote a generation"
"$bin/hsdump" "$Lib$after" > "$TMP/generation5.txt"
grep -qx '      key 9: U16 2' "$TMP/generation5.txt" || fail "the console's commit did not keep level 2"
flags=$(package_flags "$TMP/generation5.txt" "$pkgB")
(((${flags:-2} & 4) == 0)) || fail "the second commit left B subscribed (flags $flags)"
echo "the refreshed console committed at level 2, B unsubscribed (flags ${flags:-2})"

stop_hostd
finish console_open_commit
