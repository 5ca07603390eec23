#!/bin/bash
# The console's start page and the administration tool on the whole road:
# the library Lib, whose package B keeps its CIDs in the Windows 95
# platform folder, opened from a console file in the real console (off
# screen, driven by consoledrive). The root shows the Config start-page
# control; Start PlimAdmin hands the CID's hub to the hub export library
# and starts the administration tool's stand-in, which lies beside it and
# writes a line to its log; Select Parent reaches the root's handler.
# Usage: console_start_page.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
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

cid='\\LIBSRV\Cids\W95Inst'
settings="$TARNHOLD_ROOT/windows/PlimAdmin.INI"
log="$TARNHOLD_ROOT/windows/PlimAdmin.log"

step "Lib subscribed to A and B, a CID of B in $cid; the start-page controls registered"
make_library
"$bin/lumet-run" subscribe "$Lib" "$pkgB" > /dev/null || fail "lumet-run subscribe B"
"$bin/lumet-run" add-cid "$Lib" "$cid" "$pkgB" manual 2 > /dev/null || fail "lumet-run add-cid"
"$bin/regsvr" "$tree/lib/Corrin.ocx" > /dev/null || fail "regsvr Corrin.ocx"
[ ! -e "$settings" ] && [ ! -e "$log" ] || fail "the administration tool's files exist already"
start_services
"$bin/corrinfile" "$console_file" "$lib_unc" || fail "corrinfile"

step "the root shows Config; Start PlimAdmin; Select Parent"
drive start << EOF
open $console_file
select "Vesk Library"
widget
select "Vesk Library" "Central installations"
rows
select "Vesk Library"
command 144
echo clicking Select Parent
on "Vesk Library Properties" press cancel
click "Select Parent"
EOF
saw start "widget Corrin.Config" || fail "the root does not show Corrin.Config"
# The root answered the control's starting event: text 1 is the primary
# parent, text 2 the subscribed packages.
grep -q "^text [0-9]* $P\$" "$TMP/start.out" ||
  fail "the control does not show the parent $P"
grep -q '^text [0-9]* A, B$' "$TMP/start.out" || fail "the control does not show the packages A, B"
grep -q "^button on Start PlimAdmin$" "$TMP/start.out" || fail "Start PlimAdmin is not offered"
! grep -q '^message ' "$TMP/start.out" || fail "the console showed a message: $(grep '^message ' "$TMP/start.out")"

step "the hub in the settings file (departure: the CID in its platform's slot), and the stand-in's log line"
[ -f "$settings" ] || fail "no settings file $settings"
"$tree/lib/PlimAdmin.EXE" --list | tee "$TMP/list.txt"
grep -qxF "Hub1=$cid" "$TMP/list.txt" || fail "the settings file lacks the library's hub"
# A CID of B's platform folder /W95Inst/ lies in the Windows 95 slot, 3.
grep -qxF "  CID1=3,$cid" "$TMP/list.txt" || fail "the hub lacks its CID in slot 3"
[ "$(grep -c '^  CID' "$TMP/list.txt")" -eq 1 ] || fail "the hub has other CIDs than its one"
has_log() { [ -s "$log" ]; }
within 10 has_log || fail "the administration tool did not start: no $log"
cat "$log"
grep -q "^$tree/lib/PlimAdmin.EXE " "$log" || fail "the tool that started is not the one beside libDrellin.so"

step "Select Parent: the click reaches the root, which is advised on the control"
sed -n '/^clicking Select Parent$/,$p' "$TMP/start.out" > "$TMP/click.txt"
grep -qx 'event click1' "$TMP/click.txt" || fail "the click did not tell click1"
[ "$(grep -c '^event ' "$TMP/click.txt")" -eq 1 ] || fail "the click told other events too"
# The root's handler opens the library's sheet, here cancelled.
grep -qx 'window Vesk Library Properties' "$TMP/click.txt" || fail "the click did not open the library's sheet"

stop_hostd
finish console_start_page
