#!/bin/sh
# hsdump --sealed on a hand-built sealed fixture, then on the same file with
# the last byte of its seal changed: that one is refused, and nothing of
# the object it holds is shown.
# Usage: dump_sealed_fixture.sh HSDUMP FIXTURE.hex WORK_FILE
set -eu
hsdump=$1 fixture=$2 file=$3
perl -ne 's/#.*//; print pack("H*", join("", split))' "$fixture" > "$file"
"$hsdump" --sealed "$file"
perl -0777 -pe 'substr($_, -1, 1) ^= "\x01"' "$file" > "$file.damaged"
if "$hsdump" --sealed "$file.damaged" > "$file.out" 2>&1; then
  cat "$file.out"
  echo "a damaged seal was accepted"
  exit 1
fi
cat "$file.out"
if grep -q "key 1:" "$file.out"; then
  echo "the object of a damaged file was shown"
  exit 1
fi
echo "the damaged seal was refused"
