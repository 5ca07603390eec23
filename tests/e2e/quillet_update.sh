#!/bin/bash
# quillet update as a user runs it: the library L on the share L of the
# computer LIBSRV, its parent P (at v2) served by nginx, the host daemon
# running the scheduler service oskarn, which runs the parent check and
# the update in the surrogate brossel. The update's progress lines rise,
# L holds P's files and a new generation afterwards; with P's nginx
# stopped the check fails; and (as root) a caller the scheduler refuses is
# told so by the check.
# Usage: quillet_update.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$(cd "$(dirname "$0")" && pwd)/data"
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

P="$TMP/srv/P"
web="$TMP/web"
exports="$TMP/exports"
L='\\LIBSRV\L\'

# shellcheck source=tests/e2e/lib/scheduler.sh
source "$(dirname "$0")/lib/scheduler.sh"
# The host daemon goes first at the end (common.sh's cleanup then stops
# nginx and removes the scratch directory).
trap 'sched_kill_hostd; cleanup' EXIT
# The first lines of OUT must be the lines given, in order.
expect_head() {
  local out=$1
  shift
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(head -n $# "$out")" = "$expected" ] || fail "$(basename "$out") begins otherwise: $(cat "$out")"
}

step "LIBSRV with its share L, the host daemon, and the scheduler service"
printf 'LIBSRV\n' > "$TARNHOLD_ROOT/computername"
mkdir -p "$exports/L"
printf 'L\t%s\n' "$exports/L" > "$TARNHOLD_ROOT/shares.tab"
sched_register_modules Pardo || fail "the modules"
sched_start_hostd "$TMP/hostd.log" || fail "hostd"
sched_register > "$TMP/register.txt" || fail "oskarn Register: $(cat "$TMP/register.txt")"
echo "hostd runs the service QuormScheduler"

step "P served by nginx, slowly enough to be followed, and L with P as its parent"
make_parent v2 > /dev/null
mkdir -p "$web/temp"
for try in 1 2 3 4 5; do
  port=$(free_port)
  {
    nginx_conf_head '$msec|$request_time|$status|$request'
    cat << EOF
  server {
    listen 127.0.0.1:$port;
    root "$P";
    access_log "$web/p.log" peer;
    location / { limit_except GET { deny all; } }
    # P's database and the package's files (the plug-in's half a megabyte
    # among them) come slowly: each stage of the update lasts seconds.
    location /index/ { limit_rate 200; limit_except GET { deny all; } }
    location /pkgA/ { limit_rate 64k; limit_except GET { deny all; } }
  }
}
EOF
  } > "$web/nginx.conf"
  run_nginx "$port" && break
  [ "$try" -lt 5 ] || fail "nginx found no free port"
done
"$bin/lumet-run" create "$L" > /dev/null
"$bin/lumet-run" set-parent "$L" primary "http://127.0.0.1:$port/" > /dev/null
"$bin/lumet-run" subscribe "$L" "$pkg" > /dev/null
"$bin/hsdump" --library "$L" > "$TMP/before.txt"
before=$(sed -n 's/^current generation: //p' "$TMP/before.txt")
echo "L is at generation $before, without P's files"

step "quillet update: the check, the progress, the result"
run_quillet "$TMP/update.txt" 0 '' update "$L"
cat "$TMP/update.txt"
expect_head "$TMP/update.txt" 'Checking that parent is accessible...' 'Parent is accessible.' \
  'Downloading updates from parent...'
[ "$(tail -2 "$TMP/update.txt")" = "$(printf '%s\n' 'Download succeeded.' 'Norval successfully completed the command.')" ] ||
  fail "the update ends otherwise: $(cat "$TMP/update.txt")"
grep -E '^[0-9]+% ' "$TMP/update.txt" | cut -d% -f1 > "$TMP/percents.txt"
[ "$(sort -un "$TMP/percents.txt" | wc -l)" -ge 2 ] || fail "fewer than two percentages: $(cat "$TMP/update.txt")"
sort -nc "$TMP/percents.txt" || fail "the percentages fall: $(tr '\n' ' ' < "$TMP/percents.txt")"
grep -q 'GET /index/db.inf' "$web/p.log" || fail "the check did not read P's db.inf"
after=$(current "$L")
[ "$after" != "$before" ] || fail "L is still at generation $before"
for file in data.bin readme.txt setup.exe; do
  cmp "$P/pkgA/$file" "$exports/L/pkgA/$file" || fail "L's $file is not P's"
done
echo "L went from $before to $after and holds P's files"

step "an import adds a CID's account through the scheduler's account manager"
cid=$("$bin/lumet-run" add-cid "$L" "$TMP/cids/C1" "$pkg" manual 1)
cd "$TMP"
run_quillet export-a.txt 0 '' export "$L" a.xml
grep -q "<CIDAccount username='' password='' encrypted='No' use='No'/>" a.xml || fail "a.xml: $(grep CIDAccount a.xml)"
sed "s|<CIDAccount [^>]*/>|<CIDAccount username='VESK\\\\newwriter' password='Pw-New-42' encrypted='No' use='Yes'/>|" \
  a.xml > new.xml
run_quillet import.txt 0 '' import "$L" new.xml
[ "$(cat import.txt)" = 'Norval successfully completed the command.' ] || fail "the import said: $(cat import.txt)"
run_quillet export-b.txt 0 '' export "$L" b.xml
grep -q "<CIDAccount username='VESK\\\\newwriter' password='' encrypted='No' use='Yes'/>" b.xml ||
  fail "the CID's account after the import: $(grep CIDAccount b.xml)"
grep -qF 'Pw-New-42' b.xml && fail "b.xml holds the password"
after=$(current "$L")  # the import's generation
echo "the CID $cid has the new account VESK\\newwriter, stored by the scheduler under the number the library keeps"

step "with P's nginx stopped the check fails and nothing is downloaded"
stop_nginx
run_quillet "$TMP/stopped.txt" 1 '' update "$L"
cat "$TMP/stopped.txt"
[ "$(cat "$TMP/stopped.txt")" = "$(printf '%s\n' 'Checking that parent is accessible...' \
  'Parent could not be accessed 0x00000001.' 'Failed to download updates from parent')" ] ||
  fail "the failed check says otherwise"
[ "$(current "$L")" = "$after" ] || fail "L changed without its parent"

if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
  step "a caller whom the scheduler refuses: nobody"
  chmod o+rx "$TMP"
  chmod -R o+rX "$exports"
  rc=0
  runuser -u nobody -- env TARNHOLD_ROOT="$TARNHOLD_ROOT" "$bin/quillet" update "$L" > "$TMP/nobody.txt" 2>&1 < /dev/null ||
    rc=$?
  cat "$TMP/nobody.txt"
  [ "$rc" -eq 1 ] || fail "quillet run by nobody exited with $rc"
  [ "$(cat "$TMP/nobody.txt")" = "$(printf '%s\n' 'Checking that parent is accessible...' \
    'Parent could not be accessed 0x80070005.' 'Failed to download updates from parent')" ] ||
    fail "nobody was told otherwise"
else
  echo "(the run as nobody needs root: skipped)"
fi

sched_stop_hostd || fail "hostd ended with $?"
finish quillet_update
