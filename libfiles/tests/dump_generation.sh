#!/bin/sh
# hsdump on a generation file made from the hand-built payload fixture by
# the bzip2 program, then on the same file cut short.
# Usage: dump_generation.sh HSDUMP FIXTURE.hex WORKFILE
set -eu
hsdump=$1 fixture=$2 file=$3
perl -ne 's/#.*//; if (/^\@repeat (\d+):(.*)/) { print pack("H*", join("", split(" ", $2))) x $1 } else { print pack("H*", join("", split)) }' \
  "$fixture" > "$file.payload"
{ printf 'DOVODEVI V1.0 \0'; bzip2 -4 < "$file.payload"; } > "$file"
"$hsdump" "$file"
head -c -10 "$file" > "$file.cut"
if "$hsdump" "$file.cut"; then
  echo "a cut file was accepted"
  exit 1
fi
echo "the cut file was refused"
