#!/bin/sh
# Runs the main-road benchmarks and prints one summary table: for each case
# the engine's rate, the reference tool's rate and the engine's time as a
# multiple of the reference's, then the measurements without a reference.
# Usage: bench/run.sh BUILD_DIR SCRATCH_DIR [--flag=value ...]
#   BUILD_DIR   a Release tree configured with -DTARNHOLD_BENCH=ON
#   SCRATCH_DIR where the data sets are made once and kept
#   flags       passed to every case: --repeats=N, --files=N and --mib=N
#               (deploy and verify), --mb=1,20 (db), --match=1000,10000,50000,
#               --cid-files=N and --cid-mib=N (scale), --http-mib=N,
#               --http-files=N, --http-file-bytes=N and --http-level=N (http),
#               --progress=0|1 (deploy: report to a task), --seed=N
# CASES="db deploy" limits the run to those cases.
set -eu
build=${1:?usage: bench/run.sh BUILD_DIR SCRATCH_DIR [flags]}
scratch=${2:?usage: bench/run.sh BUILD_DIR SCRATCH_DIR [flags]}
shift 2
bin="$build/bin/mainroad"
[ -x "$bin" ] || { echo "run.sh: $bin is missing (build the mainroad target)" >&2; exit 2; }
for tool in bzip2 md5sum rsync cp find xargs curl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done
mkdir -p "$scratch"
log="$scratch/run.log"
: >"$log"
for case in ${CASES:-db deploy verify scale http}; do
  echo "== $case"
  { "$bin" "$case" --scratch="$scratch" "$@" 2>&1 || echo "FAILED|$case"; } | tee -a "$log" |
    grep -v '^RESULT|\|^NOTE|'
done
echo
echo "Summary"
printf '%-36s %-18s %-28s %s\n' "case" "engine" "reference" "time ratio"
grep '^RESULT|' "$log" | awk -F'|' '{ printf "%-36s %-18s %-28s %s\n", $2, $3, $4, $5 }'
grep '^NOTE|' "$log" | awk -F'|' '{ printf "%-36s %s\n", $2, $3 }'
if grep -q '^FAILED|' "$log"; then
  echo "run.sh: failed: $(grep '^FAILED|' "$log" | cut -d'|' -f2 | tr '\n' ' ')(see $log)" >&2
  exit 1
fi
