#!/bin/sh
# Runs hsdump --database on a hand-built database fixture of commented hex.
# Usage: dump_database_fixture.sh HSDUMP FIXTURE.hex WORK_FILE
set -eu
perl -ne 's/#.*//; print pack("H*", join("", split))' "$2" > "$3"
exec "$1" --database "$3"
