#!/bin/bash
# The library's property sheet in the real console (off screen, driven by
# consoledrive), on the library with the CID C1 that lib/cidroad.sh makes:
# the primary parent set to a website on nginx with Basic authentication,
# first with a wrong password (the check refuses it under Apply), then
# with the right one (the check passes silently), a library update
# schedule ticked and the high integrity level (checksums: the parent's
# new version keeps one file's size); OK saves the library. The scheduler then holds the
# library's update job beside C1's deploy job; no generation holds the
# password; Update now brings the parent's new version with the Basic
# user; and a changed address without a new password runs no check and
# no longer sends the old password anywhere.
# Usage: console_library_sheet.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$here/data"
# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"
# shellcheck source=tests/e2e/lib/tasks.sh
source "$here/lib/tasks.sh"
# shellcheck source=tests/e2e/lib/console.sh
source "$here/lib/console.sh"
# shellcheck source=tests/e2e/lib/cidroad.sh
source "$here/lib/cidroad.sh"
trap 'sched_kill_hostd; cleanup' EXIT

web="$TMP/web"
web_user=librarian
web_password='Web-Pa55-Lib9'
wrong_password='Not-The-0ne'
sheet="Vesk Library Properties"
access="Web server access settings"
unreachable="message Vesk Library: Vesk Library could not reach the website of the primary parent. Check the address and the access settings."

# nginx serving $TMP/srv (P at /P/) on 127.0.0.1 and 127.0.0.2 with Basic
# authentication, every request in $web/access.log as
# "$remote_user|$status|$request|$http_authorization".
start_web_parent() {
  local try
  mkdir -p "$web/temp"
  printf '%s:%s\n' "$web_user" "$(openssl passwd -apr1 "$web_password")" > "$web/htpasswd"
  for try in 1 2 3; do
    port=$(free_port)
    {
      nginx_conf_head '$remote_user|$status|$request|$http_authorization'
      cat << EOF
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.2:$port;
    root "$TMP/srv";
    auth_basic "P";
    auth_basic_user_file "$web/htpasswd";
    access_log "$web/access.log" peer;
    location / { limit_except GET { deny all; } }
  }
}
EOF
    } > "$web/nginx.conf"
    run_nginx "$port" && return 0
  done
  fail "nginx did not start: $(tail -1 "$web/error.log")"
}
# Update now in the console, answered Yes and OK; its run in $TMP/NAME.out.
update_now() {
  drive "$1" << EOF
open $console_file
select "Vesk Library"
answer yes
dialog "Update library" OK
command 143
EOF
}
# The number of requests nginx has logged.
requests() { if [ -f "$web/access.log" ]; then wc -l < "$web/access.log"; else echo 0; fi; }
# The requests logged after the first N.
requests_after() { tail -n +"$(($1 + 1))" "$web/access.log"; }

step "1. the library with C1 (the CID road), P on nginx with Basic authentication"
cid_road_setup
add_c1_in_console
start_web_parent
# run_nginx's own probe is the one request so far (refused: no user).
echo "P served at http://127.0.0.1:$port/P/; $(requests) request(s) logged"

step "2. the root's Properties: a website parent, a wrong then the right password, a schedule"
logged=$(requests)
drive sheet << EOF
open $console_file
select "Vesk Library"
command 140
on "$access" check 4127 1 set 4124 $web_user set 4125 $wrong_password set 4126 $wrong_password press OK
on "$access" set 4125 $web_password set 4126 $web_password press OK
on "$sheet" page 1 check 4002 1 set 4008 "http://127.0.0.1:$port/P/" press "Set access..." press apply press "Set access..." press apply page 3 tick 4051 0 1 page 4 check 4227 1 press ok
command 146
select "Vesk Library"
menu
EOF
[ "$(grep -cxF "$unreachable" "$TMP/sheet.out")" -eq 1 ] ||
  fail "the wrong password did not show the unreachable parent exactly once"
requests_after "$logged" > "$TMP/check-requests.txt"
cat "$TMP/check-requests.txt"
grep -q "^$web_user|401|" "$TMP/check-requests.txt" || fail "the check with the wrong password reached no server"
grep -q "^$web_user|200|GET /P/" "$TMP/check-requests.txt" || fail "the check with the right password got nothing from P"
saw sheet "menu 141 on Commit Changes" && fail "Commit is still offered after OK: the change was not saved"
echo "the wrong password refused once under Apply, the right one passed without a message"

step "3. the library's update job beside C1's deploy job"
jobs_of "$lib_unc" > "$TMP/jobs.txt" || fail "ssctl jobs --library $lib_unc"
cat "$TMP/jobs.txt"
[ "$(wc -l < "$TMP/jobs.txt")" -eq 2 ] || fail "Lib has $(wc -l < "$TMP/jobs.txt") jobs, not C1's and the library's"
"$bin/ssdump" "$(sched_store)" > "$TMP/store.txt" || fail "ssdump: $(tail -3 "$TMP/store.txt")"
# The task class of each of Lib's jobs.
classes=$(sed -n 's/^job \([0-9]*\) next .*/\1/p' "$TMP/jobs.txt" | while read -r job; do
  index=$(sed -n "s/^job $job: .*, task index \([0-9]*\),.*/\1/p" "$TMP/store.txt")
  sed -n "s/^task $index: class {[-0-9A-F]*} //p" "$TMP/store.txt"
done | sort | tr '\n' ' ')
[ "$classes" = "DeployOne UpdateDeployAll " ] || fail "Lib's jobs run $classes"
grep -qx "job $lib2_job next .*" <(jobs_of "$Lib2") || fail "Lib2's job $lib2_job is gone"
echo "Lib's jobs: $classes; Lib2's job $lib2_job kept"

step "4. no generation holds the password"
for generation in "$Lib"/index/0*.db; do
  tail -c +16 "$generation" | bzip2 -dc > "$TMP/plain.db" || fail "$generation does not decompress"
  grep -qaF "$web_user" "$TMP/plain.db" && found_user=1
  for secret in "$web_password" "$wrong_password"; do
    ! grep -qaF "$secret" "$TMP/plain.db" || fail "a password is in $generation"
  done
done
[ -n "${found_user:-}" ] || fail "no generation holds the parent's user: the sheet's settings were not saved"
"$bin/hsdump" "$Lib$(current "$Lib")" | grep -qx '      key 9: U16 2' || fail "the library's level is not high"
echo "the user is saved, neither password is in any of $(ls "$Lib"/index/0*.db | wc -l) generations"

step "5. Update now: the parent's new version, fetched as $web_user"
make_parent v4 > /dev/null
logged=$(requests)
update_now update
diff -r "$P/pkgA" "$Lib/pkgA" || fail "Lib/pkgA is not P's new version"
requests_after "$logged" > "$TMP/update-requests.txt"
grep -q "^$web_user|200|GET /P/pkgA/" "$TMP/update-requests.txt" || fail "the update fetched no file of A as $web_user"
echo "Lib/pkgA holds P's new version, fetched as $web_user"

step "6. another address without a new password: no check, and the old password goes nowhere"
logged=$(requests)
drive readdress << EOF
open $console_file
select "Vesk Library"
command 140
on "$sheet" page 1 set 4008 "http://127.0.0.2:$port/P/" press ok
command 146
EOF
[ "$(requests)" -eq "$logged" ] || fail "the sheet checked the new address: $(requests_after "$logged")"
update_now update-again
requests_after "$logged" > "$TMP/readdress-requests.txt"
cat "$TMP/readdress-requests.txt"
[ -s "$TMP/readdress-requests.txt" ] || fail "the update did not ask the new address"
# The user name stays a setting; the password went with the address.
old_basic=$(printf '%s:%s' "$web_user" "$web_password" | base64)
! grep -qF "$old_basic" "$TMP/readdress-requests.txt" || fail "the old password was sent to the new address"
! grep -q "|200|" "$TMP/readdress-requests.txt" || fail "the new address let the update in without a password"
echo "no check ran for the new address, and the update asked it without the old password"

finish console_library_sheet
