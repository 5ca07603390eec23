#!/bin/bash
# The main road as a new user meets it, where it goes wrong: a definition
# with a file and an attribute set that have no MCIDID, a broken
# definition, a parent that lacks a file it lists, the commands used
# wrongly, and what lumet-run, pdlc, mark-in-library and mcidx say then.
# Usage: road.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
bin="$tree/bin"
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

P="$TMP/P"
Lib="$TMP/Lib"
tools='{A3000005-0000-4000-8000-000000000001}'

# A parent of package Tools: an attribute set without an MCIDID, a
# component of two files with MCIDIDs and, when $1 is "notes", a third
# file without one. Its files, definition, compiled index and library in
# $P; what pdlc, the import and mark-in-library printed in $TMP.
make_parent() {
  local notes=$1
  rm -rf "$P"
  mkdir -p "$P/tools"
  printf 'setup program\n' > "$P/tools/SETUP.exe"
  printf 'the tool\n' > "$P/tools/tool.bin"
  printf 'notes\n' > "$P/tools/notes.txt"
  cp "$tree/lib/vdeploy.dll" "$P/tools/vdeploy.dll"
  {
    echo 'linux = new Attribute().SetMCIDID({A3000001-0000-4000-8000-000000000001}).SetName("Linux");'
    echo 'platforms = new AttributesSet().SetName("Platforms").SetType(ONE).AddAttribute(linux);'
    for f in SETUP.exe:1 tool.bin:2 vdeploy.dll:4; do
      name=${f%:*}
      echo "f${f#*:} = new File().SetMCIDID({A3000003-0000-4000-8000-00000000000${f#*:}}).SetName(\"$name\")"
      echo "    .SetLocation(\"/tools/$name\").SetSize($(stat -c %s "$P/tools/$name"))"
      echo "    .SetChecksum(CreateGUIDFromFile(\"tools/$name\"));"
    done
    echo 'notes = new File().SetName("notes.txt").SetLocation("/tools/notes.txt").SetSize(6);'
    if [ "$notes" = notes ]; then files='f1, f2, notes'; else files='f1, f2'; fi
    echo "main = new Component().SetMCIDID({A3000004-0000-4000-8000-000000000001}).SetRelativePath(\"/\")"
    echo "    .AddAttribute(linux).AddFile($files);"
    echo "Tools = new Package().SetMCIDID($tools).SetName(\"Tools\").SetRolloutNumber(1)"
    echo '    .AddAttribute(linux).SetComponentExpr(linux).SetDeployDLL(f4);'
  } > "$TMP/tools.pdl"
  (cd "$P" && "$bin/pdlc" -o "$TMP/tools.idx" "$TMP/tools.pdl") > "$TMP/pdlc.txt"
  "$bin/lumet-run" create "$P"
  (cd "$P" && "$bin/lumet-run" import "$P" "$TMP/tools.pdl") > "$TMP/import.txt"
  "$bin/lumet-run" mark-in-library "$P" > "$TMP/mark.txt"
}

step "1. a file without an MCIDID: pdlc warns, and the child's update fails naming it"
make_parent notes
grep -qx 'warning: file "notes" (line 12) has no MCIDID: a library cannot ask its parent for it, and its update fails' \
  "$TMP/pdlc.txt" || fail "pdlc did not warn of notes: $(cat "$TMP/pdlc.txt")"
[ "$(tail -1 "$TMP/import.txt")" = 0x00000000 ] || fail "the import printed $(tail -1 "$TMP/import.txt")"
"$bin/lumet-run" create "$Lib"
"$bin/lumet-run" set-parent "$Lib" primary "$P"
"$bin/lumet-run" subscribe "$Lib" "$tools"
mark_events
run_lumet "$TMP/update1.txt" 1 update "$Lib"
expect_result "$TMP/update1.txt" "0x00000000 with errors"
grep -qxF "lumet-run: The \"$Lib\" library update task has failed." "$TMP/update1.txt.err" ||
  fail "standard error lacks the final record: $(cat "$TMP/update1.txt.err")"
new_events | grep -qF 'Could not copy file "/tools/notes.txt"(notes.txt) from parent.' ||
  fail "the report does not name notes.txt"
# The child's own copy of notes has no location.
"$bin/lumet-run" mark-in-library "$Lib" > "$TMP/child-mark.txt"
grep -qxF 'not marked: notes.txt: no location' "$TMP/child-mark.txt" ||
  fail "notes.txt is not named: $(cat "$TMP/child-mark.txt")"
echo "pdlc warned of notes (line 12); the update exited 1 and its report names /tools/notes.txt"

step "2. five updates leave one attribute set without an MCIDID in the child"
make_parent plain
rm -rf "$Lib"
"$bin/lumet-run" create "$Lib"
"$bin/lumet-run" set-parent "$Lib" primary "$P"
"$bin/lumet-run" subscribe "$Lib" "$tools"
for update in 1 2 3 4 5; do run_lumet "$TMP/update$update.txt" 0 update "$Lib"; done
expect_result "$TMP/update1.txt" 0x00000000
"$bin/mcidx" dump "$Lib$(current "$Lib")" > "$TMP/child.txt"
grep -qx 'attribute sets: 1' "$TMP/child.txt" || fail "the child holds $(grep 'attribute sets' "$TMP/child.txt")"
grep -q ' - rollout=0 recflags=0x00000000 name="Platforms" type=1 attributes=\[[0-9]*\]$' "$TMP/child.txt" ||
  fail "the child's set is not Platforms with Linux: $(grep -A1 'attribute sets' "$TMP/child.txt")"
# A generation cut short is no index: its HRESULT, exit 1.
head -c 40 "$Lib$(current "$Lib")" > "$TMP/cut.db"
if "$bin/mcidx" dump "$TMP/cut.db" > /dev/null 2> "$TMP/cut.err"; then fail "a cut generation was read"; fi
grep -q "^mcidx: $TMP/cut.db: 0x8004" "$TMP/cut.err" || fail "the cut generation printed: $(cat "$TMP/cut.err")"
echo "mcidx dump of the child's generation lists one Platforms set; a cut generation exits 1"

step "3. a damaged library file comes back with warnings; a file the parent lacks is an error"
# The child's copy of tool.bin is cut short: the check warns, the parent
# gives it back, and the update ends with warnings and exit status 0.
head -c 3 "$P/tools/tool.bin" > "$Lib/tools/tool.bin"
run_lumet "$TMP/update6.txt" 0 update "$Lib"
expect_result "$TMP/update6.txt" "0x00000000 with warnings"
cmp "$P/tools/tool.bin" "$Lib/tools/tool.bin" || fail "tool.bin was not restored"
# The parent loses tool.bin and gets another SETUP.exe than it lists:
# mark-in-library names both.
rm "$P/tools/tool.bin"
printf 'a longer setup program\n' > "$P/tools/SETUP.exe"
"$bin/lumet-run" mark-in-library "$P" > "$TMP/mark.txt"
grep -qx 'marked 2 of 4 files' "$TMP/mark.txt" || fail "mark-in-library printed: $(cat "$TMP/mark.txt")"
grep -qxF 'not marked: "/tools/tool.bin" (tool.bin): not in the library' "$TMP/mark.txt" ||
  fail "tool.bin is not named: $(cat "$TMP/mark.txt")"
grep -qxF 'not marked: "/tools/SETUP.exe" (SETUP.exe): size 23, the index says 14' "$TMP/mark.txt" ||
  fail "SETUP.exe is not named: $(cat "$TMP/mark.txt")"
# The child's tool.bin gone, the parent cannot give it back: an error.
rm "$Lib/tools/tool.bin"
run_lumet "$TMP/update7.txt" 1 update "$Lib"
expect_result "$TMP/update7.txt" "0x00000000 with errors"
grep -qF 'library update task has succeeded, but there were exceptions' "$TMP/update7.txt.err" ||
  fail "standard error lacks the final record: $(cat "$TMP/update7.txt.err")"
echo "warnings alone exit 0; mark-in-library named the two files; the error exits 1"

step "4. a broken definition, and the commands used wrongly"
printf 'p = new Package()\nq = new Package();\n' > "$TMP/broken.pdl"
if "$bin/lumet-run" import "$P" "$TMP/broken.pdl" > "$TMP/broken.txt"; then fail "the broken import exited 0"; fi
[ "$(head -1 "$TMP/broken.txt")" = 'Error: syntax error: expected ";" after ")" (around 1:18) (symbol: ))' ] ||
  fail "the import's report is: $(head -1 "$TMP/broken.txt")"
[ "$(tail -1 "$TMP/broken.txt")" = 0x8000FFFF ] || fail "the HRESULT is not on a line of its own: $(cat "$TMP/broken.txt")"
for wrong in "frobnicate" "add-cid $Lib $TMP/C" "update" "deployone $Lib notaguid" "update $Lib --force"; do
  rc=0
  # shellcheck disable=SC2086
  "$bin/lumet-run" $wrong > /dev/null 2> "$TMP/wrong.err" || rc=$?
  [ "$rc" -eq 2 ] || fail "lumet-run $wrong exited $rc"
  command=${wrong%% *}
  if [ "$command" = frobnicate ]; then
    grep -qF 'unknown command "frobnicate"' "$TMP/wrong.err" || fail "lumet-run $wrong printed $(cat "$TMP/wrong.err")"
  else
    grep -q "^usage: lumet-run $command " "$TMP/wrong.err" || fail "lumet-run $wrong printed $(cat "$TMP/wrong.err")"
  fi
done
"$bin/lumet-run" add-cid --help > "$TMP/form.txt"
grep -qx 'usage: lumet-run add-cid LIB FOLDER PACKAGE auto|manual MODE \[--account N\]' "$TMP/form.txt" ||
  fail "add-cid --help printed $(cat "$TMP/form.txt")"
echo "the broken import exited 1 with its HRESULT on its own line; wrong commands exited 2 with their form"

finish road
