#!/bin/sh
# Runs every fuzz target of the fuzz tree for SECONDS (default 60) each, all
# at once, from its corpus. New inputs go to a working corpus in the tree;
# a crash, a sanitizer report or a leak leaves its input under findings/ and
# makes the run fail.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
# FUZZ_TREE names the fuzz tree (default build-fuzz beside this folder's
# project); FUZZ_JOBS how many targets run at once (default all).
set -u
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
tree=${FUZZ_TREE:-$project/build-fuzz}
seconds=${1:-60}
[ $# -gt 0 ] && shift
list=$tree/tests/fuzz/targets.txt
if [ ! -f "$list" ]; then
  echo "run.sh: $list not found: build the fuzz tree first:" >&2
  echo "  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARNHOLD_FUZZ=ON && cmake --build build-fuzz" >&2
  exit 2
fi
work=$tree/tests/fuzz/work
findings=$tree/tests/fuzz/findings
mkdir -p "$work" "$findings"
jobs=${FUZZ_JOBS:-0}

run_one() {
  name=$1
  shift
  program=$tree/bin/fuzz_$name
  if [ ! -x "$program" ]; then
    echo "$name: $program not built" > "$work/$name.log"
    return 1
  fi
  mkdir -p "$work/$name"
  # stdout closed: the compiler's reports would drown the fuzzer's.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$program" "$work/$name" "$@" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=64 -close_fd_mask=1 \
    -artifact_prefix="$findings/$name-" -print_final_stats=1 > "$work/$name.log" 2>&1
  echo $? > "$work/$name.rc"
}

names=""
running=0
while read -r name dirs; do
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  rm -f "$work/$name.rc"
  # shellcheck disable=SC2086
  run_one "$name" $dirs &
  names="$names $name"
  running=$((running + 1))
  if [ "$jobs" -gt 0 ] && [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done < "$list"

wait
failed=0
for name in $names; do
  if [ "$(cat "$work/$name.rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    printf '%-12s ok      %s runs\n' "$name" "${runs:-?}"
  else
    printf '%-12s FAILED  see %s\n' "$name" "$work/$name.log"
    failed=1
  fi
done
exit $failed
