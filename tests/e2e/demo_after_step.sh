#!/bin/bash
# What demo.sh looks at after each step of the demo in DIR, apart from the
# demo's own checks; it notes each step it checked in $DEMO_CHECKS.
#   2: each CID holds the bundled files ($DEMO_PARENT_FILES, but the
#      deployment library) byte for byte, and nothing else;
#   3: the files of the library and the CIDs noted, down to inode and time;
#   4: every one of them as it was after step 3.
# Usage: demo_after_step.sh N DIR
set -euo pipefail
n=$1
dir=$2
name=$(basename "$dir")
fail() { echo "FAIL after step $n: $*" >&2; exit 1; }
# The package files of the library and the CIDs, with their inodes, sizes,
# times of change and contents.
files() {
  (cd "$dir" && find library cid-checksums cid-sizes -type f ! -path 'library/index/*' ! -name '*.lok' \
    ! -name mcidchk.dat -printf '%p %i %s %T@\n' | sort |
    while read -r f rest; do echo "$f $rest $(md5sum < "$f")"; done)
}
case $n in
  2)
    (cd "$DEMO_PARENT_FILES" && find . -type f ! -name vdeploy.dll | sort) > "$DEMO_CHECKS/$name.bundled"
    for cid in cid-checksums cid-sizes; do
      (cd "$dir/$cid" && find . -type f ! -name mcidchk.dat ! -name write.lok | sed 's|^\./pkgA/|./|' | sort) |
        diff "$DEMO_CHECKS/$name.bundled" - || fail "$cid holds other files than the bundled ones"
      while read -r f; do
        cmp "$DEMO_PARENT_FILES/$f" "$dir/$cid/pkgA/$f" || fail "$cid/pkgA/$f differs from the bundled file"
      done < "$DEMO_CHECKS/$name.bundled"
    done
    ;;
  3) files > "$DEMO_CHECKS/$name.files" ;;
  4) files | diff "$DEMO_CHECKS/$name.files" - || fail "a file of the library or a CID was written" ;;
esac
touch "$DEMO_CHECKS/$name.$n"
