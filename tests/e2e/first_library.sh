#!/bin/bash
# The README's "First library": its lines run as the README writes them, in
# a scratch directory laid out as the top of the tree after "make demo"
# (build/release is the build tree given, examples the tree's), then the
# CIDs checked by content and by the exact names of their files, also
# after a second, forced deploy of each.
# Usage: first_library.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
cleanup() { [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }

# The section's first code block, line for line.
awk '/^## First library/ { section = 1; next }
     section && /^## / { exit }
     section && /^```/ { if (block) exit; block = 1; next }
     block { print }' "$source_tree/README.md" > "$work/readme.sh"
[ "$(wc -l < "$work/readme.sh")" -ge 10 ] || fail "the README's First library has no commands"
for command in TARNHOLD_ROOT regsvr pdlc 'lumet-run create' 'lumet-run import' mark-in-library set-parent \
  subscribe add-cid update-deploy evtlog; do
  grep -q -- "$command" "$work/readme.sh" || fail "the README's First library lacks $command"
done
mkdir -p "$work/build"
ln -s "$tree" "$work/build/release"
ln -s "$source_tree/examples" "$work/examples"

step "the README's lines"
cat "$work/readme.sh"
(cd "$work" && bash -euo pipefail readme.sh) > "$work/readme.out" 2>&1 ||
  fail "the README's lines stopped: $(tail -5 "$work/readme.out")"
cat "$work/readme.out"
grep -qF 'The "first/lib" library update task has succeeded.' "$work/readme.out" || fail "no report of the update"
grep -qF 'The "first/lib" library deploy task has succeeded.' "$work/readme.out" || fail "no report of the deploy"

# Each CID holds exactly the package's files, by these names, with the
# parent's contents; the lock file and the file list beside them.
check_cids() {
  local cid
  for cid in cid1 cid2; do
    (cd "$work/first/$cid" && find . -type f | sort) > "$work/$cid.files"
    printf '%s\n' ./Extras/ReadMe.TXT ./SETUP.exe ./mcidchk.dat ./tool.bin ./write.lok |
      diff - "$work/$cid.files" || fail "$1: $cid holds other files than the package's"
    for f in SETUP.exe tool.bin extras/ReadMe.TXT; do
      case $f in extras/*) at=Extras/${f#extras/} ;; *) at=$f ;; esac
      cmp "$source_tree/examples/first/parent/tools/$f" "$work/first/$cid/$at" || fail "$1: $cid/$at differs"
    done
  done
}
step "the CIDs after the README"
check_cids "the first deploy"
echo "cid1 and cid2 hold SETUP.exe, tool.bin and Extras/ReadMe.TXT with the parent's contents"

step "a second deploy of each CID, forced"
export TARNHOLD_ROOT="$work/first/root"
grep -E '^\{[0-9A-F-]+\}$' "$work/readme.out" > "$work/cids.txt"
[ "$(wc -l < "$work/cids.txt")" -eq 2 ] || fail "add-cid printed no two identifiers"
while read -r id; do
  (cd "$work" && build/release/bin/lumet-run deployone first/lib "$id" --force) > "$work/again.txt" ||
    fail "the forced deploy of $id exited with $?"
  [ "$(tail -1 "$work/again.txt")" = 0x00000000 ] || fail "the forced deploy of $id printed $(tail -1 "$work/again.txt")"
done < "$work/cids.txt"
check_cids "the second deploy"
echo "after a second deploy each CID still holds SETUP.exe by that name"

echo; echo "first_library: passed"
