#!/bin/bash
# The kill -9 loop: update-deploy of a library Lib and a CID C1 from a parent
# P served by nginx, killed with SIGKILL after a seeded random delay or at
# one of the named fault points of the test build. After each kill the
# invariants are checked and the next run starts; a run that ends unkilled
# must have converged, and P then moves to its other version.
# Usage: kill_loop.sh N [BUILD_TREE]   or   kill_loop.sh BUILD_TREE N
#   (SEED=n picks the kills, KEEP=1 keeps the scratch directory)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  rounds=$1
  tree=$(cd "${2:-$here/../../build/test}" && pwd)
else
  tree=$(cd "$1" && pwd)
  rounds=${2:-20}
fi
bin="$tree/bin"
data="$here/data"
# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"

P="$TMP/srv/P"
Lib="$TMP/Lib"
C1="$TMP/C1"
web="$TMP/web"
gen="$TMP/gen"
export DEPLOYLIB_LOG=/dev/null
RANDOM=${SEED:-4711}
py=/usr/bin/python3

step "the two versions of the package, made from a fixed seed"
"$py" "$here/killdata.py" "$gen" "${KILL_FILES:-200}" "${KILL_MB:-20}"
du -sh "$gen/A" "$gen/B"

# P at a version (A or B): its files, the plug-in and a new generation
# whose rollout number counts the switches.
rollout=0
version=
put_version() {
  version=$1
  rollout=$((rollout + 1))
  mkdir -p "$P"
  rm -rf "$P/pkgA" "$P/setup.exe"
  cp -r "$gen/$version/." "$P/"
  cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
  import_definition "$gen/$version.pdl"
}
other() { [ "$1" = A ] && echo B || echo A; }

start_nginx() {
  mkdir -p "$web/temp"
  one_server_conf "$P" > "$web/nginx.conf"
  run_nginx "$port"
}

# True when no open description holds a share mark on the file: the next
# open of the engine's lock takes it without waiting.
lock_free() {
  [ -e "$1" ] || return 0
  "$py" - "$1" << 'EOF'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
want = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0x7FFFFFFF00000000, 6, 0)
got = fcntl.fcntl(fd, getattr(fcntl, "F_OFD_GETLK", 36), want)
sys.exit(0 if struct.unpack("hhqqi4x", got)[0] == fcntl.F_UNLCK else 1)
EOF
}

# The md5 and location of every file in a tree, temporary copies aside.
digests_of() {
  (cd "$1" && find . -type f ! -name '*.~copy~' ! -name '*.~cidcopy' -printf '%P\0' | sort -z | xargs -0r md5sum) |
    sed 's|  | /|'
}

# After a kill: a valid pointer naming a generation that loads, free locks,
# and every file of Lib and C1 at its location one of P's two versions.
check_after_kill() {
  local what=$1 gen_file
  "$bin/hsdump" --library "$Lib" > "$TMP/lib.txt" 2>&1 || fail "$what: hsdump --library fails"
  grep -Eq '^db2?\.inf: .*generation' "$TMP/lib.txt" || fail "$what: no valid pointer: $(cat "$TMP/lib.txt")"
  gen_file=$(sed -n 's/^current generation: //p' "$TMP/lib.txt")
  "$bin/hsdump" "$Lib$gen_file" > /dev/null 2>&1 || fail "$what: the current generation $gen_file does not load"
  lock_free "$Lib/mcid.lok" || fail "$what: mcid.lok is held"
  lock_free "$C1/write.lok" || fail "$what: C1/write.lok is held"
  for tree_ in "$Lib" "$C1"; do
    # The CID's file list, and the one an update keeps aside while it runs.
    digests_of "$tree_" | grep -v ' /index/\| /mcidchk\.\(dat\|old\)$\| /.*\.lok$\| /pkgA/vdeploy.dll$' |
      grep -vxFf "$gen/A.md5" | grep -vxFf "$gen/B.md5" > "$TMP/torn.txt" || true
    # The aside copy of setup.exe is setup.exe of a version.
    [ -s "$TMP/torn.txt" ] && fail "$what: files in $tree_ that are no version of P: $(head -3 "$TMP/torn.txt")"
  done
  return 0
}

# A run that ended: success, no sxrename.lok, setup.exe there, Lib and C1
# equal to P at its version, no temporary copy, no lock failure reported.
check_converged() {
  local what=$1 out=$2
  # What a kill left is reported as it is repaired (a copy a kill cut short
  # is a CID file that cannot be opened: an error record), so the summary
  # may say "with warnings" or "with errors"; the final records below say
  # whether the tasks succeeded.
  tail -1 "$out" | grep -qxE '0x00000000( with (warnings|errors))?' || fail "$what: the run returned $(tail -1 "$out")"
  new_events > "$TMP/events.txt"
  first_line "$TMP/events.txt" Update | grep -qF "The \"$Lib\" library update task has succeeded" ||
    fail "$what: the update did not succeed: $(first_line "$TMP/events.txt" Update)"
  first_line "$TMP/events.txt" Deploy | grep -qF "The \"$Lib\" library deploy task has succeeded" ||
    fail "$what: the deploy did not succeed: $(first_line "$TMP/events.txt" Deploy)"
  grep -qi 'not accessible\|lock' "$TMP/events.txt" && fail "$what: a lock was waited for or failed"
  [ ! -e "$C1/sxrename.lok" ] || fail "$what: C1/sxrename.lok is left"
  [ -f "$C1/setup.exe" ] || fail "$what: C1/setup.exe is missing"
  diff -r -x vdeploy.dll "$gen/$version" "$C1" -x index -x mcidchk.dat -x '*.lok' > /dev/null ||
    fail "$what: C1 differs from P at $version"
  diff -r "$P/pkgA" "$Lib/pkgA" > /dev/null || fail "$what: Lib/pkgA differs from P at $version"
  cmp -s "$P/setup.exe" "$Lib/setup.exe" || fail "$what: Lib/setup.exe differs from P at $version"
  find "$Lib" "$C1" -name '*.~copy~' -o -name '*.~cidcopy' | grep -q . && fail "$what: a temporary copy is left"
  return 0
}

# The files of P's version already complete at their location in Lib before
# a run: none of them may be fetched again.
complete_files() { digests_of "$Lib" | grep -xFf "$gen/$version.md5" | cut -d' ' -f2 | sort -u; }
refetched() {
  awk -F'|' -v from="$1" 'NR > from && $1 == 200 { split($2, r, " "); print r[2] }' "$web/access.log" |
    sort -u | comm -12 - "$2"
}

step "P at A served by nginx; Lib and C1 made"
put_version A
for _ in 1 2 3 4 5; do
  port=$(free_port)
  start_nginx && break
done
[ -s "$web/nginx.pid" ] || fail "nginx did not start on a free port: $(tail -1 "$web/error.log")"
"$bin/lumet-run" create "$Lib"
"$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port/"
"$bin/lumet-run" subscribe "$Lib" "$pkg"
"$bin/lumet-run" add-cid "$Lib" "$C1" "$pkg" auto 2 > /dev/null
mkdir -p "$C1"
start=$(date +%s%N)
mark_events
"$bin/lumet-run" update-deploy "$Lib" > "$TMP/first.txt" 2>&1
span=$((($(date +%s%N) - start) / 1000000))
check_converged "the first run" "$TMP/first.txt"
echo "a whole run takes ${span} ms"
put_version B

points=(db-tmp-written db-between-pointers library-copy-middle cid-copy-middle lock-aside)
declare -A kills=()
step "$rounds rounds of kill -9"
for ((round = 1; round <= rounds; round++)); do
  : > "$TMP/run.txt"
  complete_files > "$TMP/complete.txt"
  log_mark=$(wc -l < "$web/access.log")
  mark_events
  if ((RANDOM % 2)); then
    point=${points[RANDOM % ${#points[@]}]}
    case $point in
      *copy-middle) at=$((1 + RANDOM % 40)) ;;
      db-*) at=$((1 + RANDOM % 4)) ;;
      *) at=1 ;;
    esac
    how="$point@$at"
    set +e
    TARNHOLD_FAULT_POINT="$how" "$bin/lumet-run" update-deploy "$Lib" > "$TMP/run.txt" 2>&1
    rc=$?
    set -e
  else
    delay=$((RANDOM % (span + 1)))
    how="after ${delay} ms"
    "$bin/lumet-run" update-deploy "$Lib" > "$TMP/run.txt" 2>&1 &
    pid=$!
    sleep "$(printf '0.%03d' $((delay % 1000)))"
    sleep $((delay / 1000))
    kill -9 "$pid" 2> /dev/null || true
    set +e
    wait "$pid"
    rc=$?
    set -e
  fi
  if [ "$rc" -eq 137 ]; then
    kills[$how]=1
    check_after_kill "round $round (killed $how, P at $version)"
    refetched "$log_mark" "$TMP/complete.txt" > "$TMP/refetched.txt"
    [ -s "$TMP/refetched.txt" ] &&
      fail "round $round ($how): complete files fetched again: $(head -3 "$TMP/refetched.txt" | tr '\n' ' ')"
    printf '%d killed %s\n' "$round" "$how"
  elif [ "$rc" -eq 0 ] || [ "$rc" -eq 1 ]; then
    check_converged "round $round (ended, $how not reached, P at $version)" "$TMP/run.txt"
    refetched "$log_mark" "$TMP/complete.txt" > "$TMP/refetched.txt"
    [ -s "$TMP/refetched.txt" ] &&
      fail "round $round: complete files fetched again: $(head -3 "$TMP/refetched.txt" | tr '\n' ' ')"
    printf '%d ended (%s not reached); P goes to %s\n' "$round" "$how" "$(other "$version")"
    put_version "$(other "$version")"
  else
    fail "round $round ($how): lumet-run exited with $rc: $(tail -5 "$TMP/run.txt")"
  fi
done
echo "kill kinds that landed: ${#kills[@]}"

step "one run without kills converges"
mark_events
"$bin/lumet-run" update-deploy "$Lib" > "$TMP/last.txt" 2>&1 || true
check_converged "the last run" "$TMP/last.txt"
echo "Lib and C1 equal P at $version"

finish kill_loop
