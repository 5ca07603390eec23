#!/bin/bash
# The configuration tool as a user runs it: a library L on the share L of
# the computer LIBSRV, with a web parent P behind nginx (Basic
# authentication) and a secondary parent on a path, packages, a customised
# package, two CIDs with stored accounts, default and library accounts,
# alert settings and schedules. Its configuration is exported, imported
# and exported again, with a passphrase and without; the file never holds
# a password in clear; the stored passwords still work afterwards; and an
# import waits for an update that holds the library's lock.
# Usage: quillet_roundtrip.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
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
user=webuser
sentinel='Sentinel-Pw-7731'
libset='{9CC2ED61-0719-11D4-B131-00105A305A2B}'
export DEPLOYLIB_LOG="$TMP/plugin.log"

completed() {
  tail -1 "$1" | grep -qx 'Norval successfully completed the command.' || fail "$(basename "$1"): $(cat "$1")"
}

step "LIBSRV with its shares, and P served by nginx"
printf 'LIBSRV\n' > "$TARNHOLD_ROOT/computername"
mkdir -p "$exports/L" "$exports/C2/desks" "$exports/CIDSRV-C1/servers"
printf 'L\t%s\nC2\t%s\n' "$exports/L" "$exports/C2" > "$TARNHOLD_ROOT/shares.tab"
printf 'CIDSRV\\C1\t%s\n' "$exports/CIDSRV-C1" > "$TARNHOLD_ROOT/mounts.tab"
make_parent v1
mkdir -p "$web/temp"
printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$sentinel")" > "$web/htpasswd"
for try in 1 2 3 4 5; do
  port=$(free_port)
  {
    nginx_conf_head '$remote_user|$status|$request'
    cat << EOF
  server {
    listen 127.0.0.1:$port;
    root "$P";
    auth_basic "P";
    auth_basic_user_file "$web/htpasswd";
    access_log "$web/p.log" peer;
    location / { limit_except GET { deny all; } }
    # P's database comes slowly: an update reads it under L's lock.
    location /index/ { limit_rate 400; limit_except GET { deny all; } }
  }
}
EOF
  } > "$web/nginx.conf"
  run_nginx "$port" && break
  [ "$try" -lt 5 ] || fail "nginx found no free port"
done

step "the library L as a user sets it up"
"$bin/lumet-run" create "$L"
echo "$sentinel" | "$bin/lumet-run" set-parent "$L" primary "http://127.0.0.1:$port/" --user "$user"
"$bin/lumet-run" set-parent "$L" secondary "$P"
"$bin/lumet-run" subscribe "$L" "$pkg"
run_lumet "$TMP/update1.txt" 0 update "$L"
expect_result "$TMP/update1.txt" 0x00000000
servers=$("$bin/lumet-run" customise "$L" "$pkg" "A for servers")
echo "$sentinel" | "$bin/lumet-run" store-account 5 'VESK\cidwriter'
echo "$sentinel-desk" | "$bin/lumet-run" store-account 6 'VESK\deskwriter'
echo "$sentinel-default" | "$bin/lumet-run" store-account 7 'VESK\deployer'
echo "$sentinel-library" | "$bin/lumet-run" store-account 9 'VESK\librarian'
"$bin/regtool" set 'HKLM\SOFTWARE\Veltra\Tarnhold\Scheduler Service\Libraries\LIBSRV\L' Key dword 9
cid1=$("$bin/lumet-run" add-cid "$L" '\\CIDSRV\C1\servers' "$pkg" manual 2 --account 5)
"$bin/lumet-run" add-cid "$L" '\\LIBSRV\C2\desks' "$servers" manual 1 --account 6 > /dev/null
"$bin/lumet-run" set-default-account "$L" 7
"$bin/lumet-run" set-alerts email errors,warnings,maintenance admin@example.org --server 127.0.0.1:25 \
  --sender library@example.org
"$bin/lumet-run" add-schedule "$L" "$libset" weekly 08:30
"$bin/lumet-run" add-schedule "$L" "$libset" daily 02:00
echo "$sentinel" | "$bin/wnettool" add CIDSRV 'VESK\cidwriter' C1
echo "$sentinel-library" | "$bin/wnettool" add LIBSRV 'VESK\librarian' L
echo "L is set up; the engine logs on to it as VESK\\librarian, and its CID $cid1 lies on a share that needs"
echo "VESK\\cidwriter"

step "export, import and export again under a passphrase: the same bytes"
cd "$TMP"
run_quillet "$TMP/export-a.txt" 0 pp export "$L" a.xml
completed "$TMP/export-a.txt"
grep -q 'Account passwords were left out' "$TMP/export-a.txt" &&
  fail "passwords were left out: $(cat "$TMP/export-a.txt")"
sealed=$(grep -c "encrypted='Yes'" a.xml)
[ "$sealed" -eq 5 ] || fail "a.xml seals $sealed passwords, not five"
grep -q "<CustomisedPackage name='A for servers' guid='$servers'" a.xml || fail "a.xml lacks the customised package"
grep -q "<ScheduleTime entry='08:30' type='2'/>" a.xml || fail "a.xml lacks the weekly schedule"
grep -q "<NotificationMethod name='Email'" a.xml || fail "a.xml lacks the e-mail settings"
run_quillet "$TMP/import-a.txt" 0 pp import "$L" a.xml
[ "$(cat "$TMP/import-a.txt")" = 'Norval successfully completed the command.' ] ||
  fail "the import said more: $(cat "$TMP/import-a.txt")"
run_quillet "$TMP/export-b.txt" 0 pp export "$L" b.xml
cmp a.xml b.xml || fail "a.xml and b.xml differ"
echo "a.xml and b.xml are identical"

step "the sentinel password is nowhere in the file, neither as text nor as hex"
for text in "$sentinel" "$(printf %s "$sentinel" | xxd -p | tr -d '\n')" \
  "$(printf %s "$sentinel" | iconv -t UTF-16LE | xxd -p | tr -d '\n')"; do
  grep -qiF "$text" a.xml && fail "a.xml holds $text"
  xxd -p a.xml | tr -d '\n' | grep -qiF "$(printf %s "$text" | xxd -p | tr -d '\n')" && fail "a.xml's bytes hold $text"
done
echo "no form of the sentinel in a.xml"

step "the same without a passphrase: every password left out"
run_quillet "$TMP/export-c.txt" 0 '' export "$L" c.xml
completed "$TMP/export-c.txt"
grep -qx 'Account passwords were left out of the file.' "$TMP/export-c.txt" ||
  fail "no message 202: $(cat "$TMP/export-c.txt")"
[ "$(grep -o "password='[^']*'" c.xml | sort -u)" = "password=''" ] || fail "c.xml holds a password"
run_quillet "$TMP/import-c.txt" 0 '' import "$L" c.xml
completed "$TMP/import-c.txt"
run_quillet "$TMP/export-d.txt" 0 '' export "$L" d.xml
cmp c.xml d.xml || fail "c.xml and d.xml differ"
echo "c.xml and d.xml are identical, and hold no password"

step "the stored passwords still work: the library's log-on and a deploy to the CID on CIDSRV"
run_lumet "$TMP/deploy.txt" 0 deployone "$L" "$cid1"
expect_result "$TMP/deploy.txt" 0x00000000
cmp "$exports/L/pkgA/data.bin" "$exports/CIDSRV-C1/servers/pkgA/data.bin" || fail "the CID lacks data.bin"
echo "the CID was deployed with its account, without a warning"
# The web parent's password is the one of the next step's update.

step "an import waits while an update holds the library's lock"
make_parent v2 > /dev/null
: > "$web/p.log"
(
  rc=0
  "$bin/lumet-run" update "$L" > "$TMP/update2.txt" 2>&1 || rc=$?
  echo "$rc" > "$TMP/update2.rc"
) &
updater=$!
for i in $(seq 1 100); do
  "$bin/hsdump" --library "$L" > "$TMP/lock.txt"
  grep -qx 'lock: held' "$TMP/lock.txt" && break
  sleep 0.05
done
grep -qx 'lock: held' "$TMP/lock.txt" || fail "the update does not hold the lock"
started=$(date +%s.%N)
run_quillet "$TMP/import-e.txt" 0 pp import "$L" a.xml
ended=$(date +%s.%N)
wait "$updater"
[ "$(cat "$TMP/update2.rc")" -eq 0 ] || fail "the update failed: $(cat "$TMP/update2.txt")"
# Files of v1 that v2 changed are reported before they are fetched.
tail -1 "$TMP/update2.txt" | grep -qE '^0x00000000( with warnings)?$' ||
  fail "the update: $(tail -1 "$TMP/update2.txt")"
completed "$TMP/import-e.txt"
grep -q "GET /index/0000000.\.db" "$web/p.log" || fail "the update did not read P's new database"
waited=$(awk -v s="$started" -v e="$ended" 'BEGIN { printf "%.1f", e - s }')
awk -v w="$waited" 'BEGIN { exit !(w >= 1) }' || fail "the import did not wait (it took $waited s)"
"$bin/hsdump" --library "$L" | grep -qx 'lock: free' || fail "the lock is still held"
echo "the import waited $waited s for the lock and then succeeded, and so did the update"

finish quillet_roundtrip
