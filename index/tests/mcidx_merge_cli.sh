#!/bin/sh
# "mcidx merge" as a user meets it: two sample indexes merged and the result
# dumped, the same with --keep-local-bases, the library's file left as it
# was, a parent cut short and a merge without its output file.
# Usage: mcidx_merge_cli.sh MCIDX MCIDXSAMPLE WORK_DIR
set -u
tool=$1
sample=$2
work=$3
. "$(dirname "$0")/cli_common.sh"

"$sample" "$work" || { echo "FAIL: mcidxsample" >&2; exit 1; }
cp "$work/library.hs" "$work/library-before.hs"

# The parent's newer Scanner (rollout 2) with its component and file comes in
# locked and subscribed, its file with the library's location and in-library
# state; the customised package and the CID stay; the parent's Old scanner,
# which the parent does not subscribe, does not come. Both packages are
# complete again, since the library holds the one file.
cat > "$work/expected" <<'TEXT'
attributes: 1
  10 {5E0C1A70-8D2B-4F13-A6E4-000000000001} rollout=0 recflags=0x00000000 name="Windows"
attribute sets: 0
components: 1
  11 {5E0C1A70-8D2B-4F13-A6E4-000000000002} rollout=2 recflags=0x00000000 name="bin" path="bin" files=[14] attributes=[10]
files: 1
  14 {5E0C1A70-8D2B-4F13-A6E4-000000000003} rollout=2 recflags=0x00000000 name="scan.exe" location="bin\\scan.exe" size=2000 checksum=- flags=L---
distributions: 1
  16 {5E0C1A70-8D2B-4F13-A6E4-000000000007} rollout=0 recflags=0x00000000 name="Head office" path="\\\\office\\cid" mode=1 checksum1=- package=15
packages: 2
  9 {5E0C1A70-8D2B-4F13-A6E4-000000000004} rollout=2 recflags=0x00000000 name="Scanner" flags=-LS--K-- base=- extensions=[] expr=[hdr 10] components=[11]
  15 {5E0C1A70-8D2B-4F13-A6E4-000000000006} rollout=0 recflags=0x00000000 name="Scanner (site)" flags=----CK-- base=9 extensions=[] expr=- components=[11]
schedules: 0
schedule sets: 0
TEXT

for option in "" --keep-local-bases; do
  rm -f "$work/merged.hs"
  # shellcheck disable=SC2086
  run merge "$work/library.hs" "$work/parent.hs" "$work/merged.hs" $option
  [ "$code" -eq 0 ] || fail "merge $option exits $code: $(cat "$work/err")"
  run dump "$work/merged.hs"
  [ "$code" -eq 0 ] || fail "dump of the merge $option exits $code: $(cat "$work/err")"
  cmp -s "$work/out" "$work/expected" || fail "dump of the merge $option prints:
$(diff "$work/expected" "$work/out")"
done
cmp -s "$work/library.hs" "$work/library-before.hs" || fail "the merge changed the library's file"

# A parent cut short: its HRESULT, exit 1, no output file.
head -c 60 "$work/parent.hs" > "$work/cut.hs"
rm -f "$work/merged.hs"
run merge "$work/library.hs" "$work/cut.hs" "$work/merged.hs"
[ "$code" -eq 1 ] || fail "merge with a cut parent exits $code"
grep -q 'cut.hs: 0x80040503' "$work/err" || fail "merge with a cut parent prints: $(cat "$work/err")"
[ -e "$work/merged.hs" ] && fail "merge with a cut parent wrote its output"

# Without the output file, or with one argument too many: the usage, exit 2.
run merge "$work/library.hs" "$work/parent.hs"
[ "$code" -eq 2 ] || fail "merge without OUT exits $code"
grep -q 'mcidx merge LOCAL PARENT OUT \[--keep-local-bases\]' "$work/err" || fail "merge without OUT prints: $(cat "$work/err")"
run merge "$work/library.hs" "$work/parent.hs" "$work/a.hs" "$work/b.hs"
[ "$code" -eq 2 ] || fail "merge with four files exits $code"

[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
