#!/bin/sh
# mcidx cidlist as a user meets it: the hand-built CID file list of two
# entries, a copy cut short, and the usage without a file.
# Usage: cidlist_cli.sh MCIDX MCIDCHK_2ENTRIES.dat WORK_DIR
set -u
mcidx=$1
list=$2
work=$3
tool=$mcidx
. "$(dirname "$0")/cli_common.sh"

cat > "$work/expected" <<'TEXT'
{04030201-0605-0807-090A-0B0C0D0E0F10} 2 "setup.exe" "pkg\\setup.exe" "" "" ""
{00000090-0000-0000-0000-000000000001} 7 "readme.txt" "pkg\\readme.txt" "x" "" ""
TEXT
run cidlist "$list"
[ "$code" -eq 0 ] || fail "cidlist exits $code: $(cat "$work/err")"
cmp -s "$work/out" "$work/expected" || fail "cidlist prints: $(cat "$work/out")"

# A copy cut short inside the second entry: 0x80040503, exit 1, no lines.
head -c 150 "$list" > "$work/cut.dat"
run cidlist "$work/cut.dat"
[ "$code" -eq 1 ] || fail "cidlist of a cut copy exits $code"
grep -q '0x80040503' "$work/err" || fail "cidlist of a cut copy prints: $(cat "$work/err")"
[ -s "$work/out" ] && fail "cidlist of a cut copy prints entries: $(cat "$work/out")"

# Without a file: the usage, exit 2.
run cidlist
[ "$code" -eq 2 ] || fail "cidlist without a file exits $code"
grep -q 'mcidx cidlist FILE' "$work/err" || fail "cidlist without a file prints: $(cat "$work/err")"

[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
