#!/bin/bash
# The main road with a directory parent: a parent P built from the bundled
# definition files, a library Lib updated from it, a CID C1 deployed from
# Lib. Every step checks what a user could check: files, the event log and
# the tools' output.
# Usage: update_deploy_dir.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$(cd "$(dirname "$0")" && pwd)/data"
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

# P lies one level down, so that its "/../escape.txt" is not $TMP/escape.txt.
P="$TMP/srv/P"
Lib="$TMP/Lib"
C1="$TMP/C1"
export DEPLOYLIB_LOG="$TMP/plugin.log"

step "1. update from a directory parent"
make_parent v1
"$bin/lumet-run" create "$Lib"
"$bin/lumet-run" set-parent "$Lib" primary "$P"
"$bin/lumet-run" subscribe "$Lib" "$pkg"
"$bin/hsdump" --library "$Lib" > "$TMP/lib-before.txt"
mark_events
"$bin/lumet-run" update "$Lib" --progress > "$TMP/update1.txt"
expect_result "$TMP/update1.txt" 0x00000000
"$bin/hsdump" --library "$Lib" > "$TMP/lib-after.txt"
diff -r "$P/pkgA" "$Lib/pkgA" || fail "Lib/pkgA differs from P/pkgA"
cmp "$P$(current "$P")" "$Lib/index/cache1.dat" || fail "cache1.dat is not P's current generation"
new=$(($(generation_count "$TMP/lib-after.txt") - $(generation_count "$TMP/lib-before.txt")))
[ "$new" -eq 4 ] || fail "expected four new generations, found $new"
last_percent "$TMP/update1.txt" | grep -qx 100 || fail "the last percentage is not 100"
new_events > "$TMP/events1.txt"
report_of "$TMP/events1.txt" Update | grep -q "^Type: *Information" || fail "the task report is no information"
first_line "$TMP/events1.txt" Update | grep -qF "The \"$Lib\" library update task has succeeded." ||
  fail "the task report's first line is not 0xc0000d50"
for f in data.bin readme.txt setup.exe old.txt; do
  grep -q "File \"/pkgA/$f\" ($f) copied from parent." "$TMP/events1.txt" || fail "the report lacks the copy of $f"
done
grep -q "Global notifications: " "$TMP/events1.txt" || fail "no global notifications"
grep -q "Notifications for A:" "$TMP/events1.txt" || fail "no notifications for A"
echo "the library and its cache match P, four generations were saved, the reports are in the event log"

step "2. the parent's current generation gone: nothing changes"
stamp() { find "$Lib/pkgA" -type f -printf '%p %T@\n' | sort; }
stamp > "$TMP/mtimes-before"
gone="$P$(current "$P")"
cp "$gone" "$TMP/kept-generation"
rm "$gone"
mark_events
"$bin/lumet-run" update "$Lib" > "$TMP/update2.txt"
expect_result "$TMP/update2.txt" 0x00000000
first_line <(new_events) Update | grep -qF "The \"$Lib\" library update task has succeeded, no files have changed." ||
  fail "the final record is not 0xc0000d51"
stamp | diff "$TMP/mtimes-before" - || fail "an mtime in Lib/pkgA changed"
echo "the final record is 0xc0000d51 and no file was touched"
mv "$TMP/kept-generation" "$gone"

step "3. a CID added and deployed"
"$bin/lumet-run" add-cid "$Lib" "$C1" "$pkg" auto 2 > /dev/null
mkdir -p "$C1"
mark_events
"$bin/lumet-run" deploy "$Lib" > "$TMP/deploy.txt"
expect_result "$TMP/deploy.txt" 0x00000000
for f in data.bin readme.txt setup.exe old.txt; do
  cmp "$Lib/pkgA/$f" "$C1/pkgA/$f" || fail "C1 lacks $f"
done
"$bin/mcidx" cidlist "$C1/mcidchk.dat" | tee "$TMP/cidlist.txt"
# One state-1 entry per component file, its library location (object 2)
# and its CID location (object 4) "/pkgA/" and the file's name.
awk '$2 == 1 && $4 == "\"/pkgA/" substr($3, 2) && $6 == $4 { n++ } END { exit n != 6 || NR != 6 }' \
  "$TMP/cidlist.txt" || fail "the CID list has not six state-1 entries with the expected objects 2 and 4"
[ -f "$C1/write.lok" ] || fail "no C1/write.lok"
[ ! -e "$C1/sxrename.lok" ] || fail "C1/sxrename.lok is left"
grep -o '^[A-Z][a-z]*Deployment' "$DEPLOYLIB_LOG" | tr '\n' ' ' | grep -qx "PreDeployment IntermediateDeployment PostDeployment " ||
  fail "the plug-in's log does not read Pre, Intermediate, Post"
new_events > "$TMP/events3.txt"
first_line "$TMP/events3.txt" Deploy | grep -qF "The \"$Lib\" library deploy task has succeeded." ||
  fail "the deploy report is not 0xc0000d53"
[ "$(grep -c "Updated \"$C1\" central installation directory." "$TMP/events3.txt")" -eq 1 ] ||
  fail "the report has not one 0xc0000d3f"
echo "C1 holds the component files; the plug-in ran its three phases"

step "4. P at v2, then update-deploy"
make_parent v2
rm -f "$DEPLOYLIB_LOG"
mark_events
"$bin/lumet-run" update-deploy "$Lib" > "$TMP/update-deploy.txt"
# The library's and C1's old copies differ in size from v2's: warnings.
grep -qx "UpdateTask 0x00000000 with warnings" "$TMP/update-deploy.txt" || fail "the update did not end with warnings"
expect_result "$TMP/update-deploy.txt" "0x00000000 with warnings"
diff -r "$P/pkgA" "$Lib/pkgA" || fail "Lib/pkgA does not match v2"
for f in data.bin readme.txt setup.exe snf.xml sgnf.xml; do
  cmp "$P/pkgA/$f" "$C1/pkgA/$f" || fail "C1/pkgA/$f does not match v2"
done
[ ! -e "$Lib/pkgA/old.txt" ] || fail "old.txt is left in Lib"
[ ! -e "$C1/pkgA/old.txt" ] || fail "old.txt is left in C1"
cmp "$data/v2/pkgA/setup.exe" "$C1/pkgA/setup.exe" || fail "C1's setup.exe is not the new one"
new_events > "$TMP/events4.txt"
grep -q "Package A version 2 replaces" "$TMP/events4.txt" || fail "the new notification was not sent"
if grep -q "Package A version 1 is available" "$TMP/events4.txt"; then fail_later "an old notification was sent again"; fi
echo "Lib and C1 match v2; only the new notification was sent"

step "5. a corrupt library file at level 2 is restored"
"$bin/lumet-run" set-level "$Lib" 2
printf 'X' | dd of="$Lib/pkgA/data.bin" bs=1 seek=0 conv=notrunc status=none
cmp -s "$P/pkgA/data.bin" "$Lib/pkgA/data.bin" && fail "the byte was not flipped"
mark_events
"$bin/lumet-run" update "$Lib" > "$TMP/update5.txt"
expect_result "$TMP/update5.txt" "0x00000000 with warnings"
cmp "$P/pkgA/data.bin" "$Lib/pkgA/data.bin" || fail "data.bin was not restored"
new_events | grep -q 'Library file ".*data.bin" was corrupt' || fail "the report lacks 0x80000d37"
echo "data.bin was restored and reported corrupt"

step "6. a file location that leaves the library is refused"
make_parent v3
mark_events
"$bin/lumet-run" update "$Lib" > "$TMP/update6.txt"
expect_result "$TMP/update6.txt" "0x00000000 with warnings"
[ ! -e "$TMP/escape.txt" ] || fail "\$TMP/escape.txt was written"
new_events | grep -q 'Could not copy file "/../escape.txt"' || fail "the report lacks 0x80000d3d naming the location"
echo "nothing was written outside the library; the copy was reported"

finish update_deploy_dir
