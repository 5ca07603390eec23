#!/bin/sh
# mcidx as a user meets it: the dump of the empty index, a copy cut short,
# a missing file, and the usage without arguments, with --help and with an
# unknown command.
# Usage: mcidx_cli.sh MCIDX EMPTY_INDEX.hs WORK_DIR
set -u
mcidx=$1
empty=$2
work=$3
tool=$mcidx
. "$(dirname "$0")/cli_common.sh"

# The dump of a new index: eight empty lists in their declared order.
cat > "$work/expected" <<'TEXT'
attributes: 0
attribute sets: 0
components: 0
files: 0
distributions: 0
packages: 0
schedules: 0
schedule sets: 0
TEXT
run dump "$empty"
[ "$code" -eq 0 ] || fail "dump of the empty index exits $code: $(cat "$work/err")"
cmp -s "$work/out" "$work/expected" || fail "dump of the empty index prints: $(cat "$work/out")"

# Copies cut short, in the header and in the index: 0x80040503, exit 1.
for length in 12 60; do
  head -c "$length" "$empty" > "$work/cut.hs"
  run dump "$work/cut.hs"
  [ "$code" -eq 1 ] || fail "dump of a copy cut at $length bytes exits $code"
  grep -q '0x80040503' "$work/err" || fail "dump of a copy cut at $length bytes prints: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "dump of a copy cut at $length bytes prints lists: $(cat "$work/out")"
done

# A file that does not exist: its HRESULT (ERROR_FILE_NOT_FOUND), exit 1.
run dump "$work/none.hs"
[ "$code" -eq 1 ] || fail "dump of a missing file exits $code"
grep -q '0x80070002' "$work/err" || fail "dump of a missing file prints: $(cat "$work/err")"

# The usage: with --help on standard output, exit 0; without arguments, for
# an unknown command and for dump without its file, exit 2 each time.
run
[ "$code" -eq 2 ] || fail "mcidx without arguments exits $code"
grep -q '^Usage: mcidx' "$work/err" || fail "mcidx without arguments prints: $(cat "$work/err")"
grep -q 'mcidx dump FILE' "$work/err" || fail "the usage lacks the dump command"
run --help
[ "$code" -eq 0 ] || fail "mcidx --help exits $code"
grep -q '^Usage: mcidx' "$work/out" || fail "mcidx --help prints: $(cat "$work/out")"
run frobnicate
[ "$code" -eq 2 ] || fail "an unknown command exits $code"
grep -q 'unknown command "frobnicate"' "$work/err" || fail "an unknown command prints: $(cat "$work/err")"
run dump
[ "$code" -eq 2 ] || fail "dump without a file exits $code"
grep -q '^Usage: mcidx' "$work/err" || fail "dump without a file prints: $(cat "$work/err")"

[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
