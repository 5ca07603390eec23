#!/bin/sh
# Runs hsdump on a hand-built fixture of commented hex.
# Usage: dump_fixture.sh HSDUMP FIXTURE.hex WORK_FILE
set -eu
perl -ne 's/#.*//; print pack("H*", join("", split))' "$2" > "$3"
exec "$1" "$3"
