#!/bin/bash
# The update over HTTP: P served by nginx with Basic authentication, the
# server its server.inf names on 127.0.0.2, a wrong password and a stalled
# primary falling back to the secondary parent, and a child library whose
# parent is a served library.
# Usage: update_http.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$(cd "$(dirname "$0")" && pwd)/data"
alerts_tests="$(cd "$(dirname "$0")/../../alerts/tests" && pwd)"
# shellcheck source=tests/e2e/common.sh
source "$(dirname "$0")/common.sh"

P="$TMP/srv/P"
S="$TMP/srv/S"
Lib="$TMP/Lib"
Lib2="$TMP/Lib2"
web="$TMP/web"
user=librarian
password=pw-lib-7Qx
settings='HKLM\Software\Veltra\Tarnhold'

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
  done
}

# nginx with three servers: P on 127.0.0.1 and on 127.0.0.2 (both with
# Basic authentication), and Lib without; each with its own access log.
start_nginx() {
  mkdir -p "$web/temp"
  printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$password")" > "$web/htpasswd"
  {
    nginx_conf_head '$connection|$connection_requests|$remote_user|$http_authorization|$http_user_agent|$status|$request'
    cat << EOF
  server {
    listen 127.0.0.1:$port1;
    root "$P";
    auth_basic "P";
    auth_basic_user_file "$web/htpasswd";
    access_log "$web/first.log" peer;
    location / { limit_except GET { deny all; } }
  }
  server {
    listen 127.0.0.2:$port2;
    root "$P";
    auth_basic "P";
    auth_basic_user_file "$web/htpasswd";
    access_log "$web/named.log" peer;
    location / { limit_except GET { deny all; } }
  }
  server {
    listen 127.0.0.1:$port4 ssl;
    ssl_certificate "$web/server.crt";
    ssl_certificate_key "$web/server.key";
    root "$P";
    auth_basic "P";
    auth_basic_user_file "$web/htpasswd";
    access_log "$web/https.log" peer;
    location / { limit_except GET { deny all; } }
  }
  server {
    listen 127.0.0.1:$port3;
    root "$Lib";
    access_log "$web/lib.log" peer;
    location / { limit_except GET { deny all; } }
  }
}
EOF
  } > "$web/nginx.conf"
  run_nginx "$port1"
}

# Free ports for the four servers, server.inf naming the second, and nginx
# on them; other tests take ports too, so a few tries.
start_nginx_on_free_ports() {
  local try
  for try in 1 2 3 4 5; do
    port1=$(free_port)
    port2=$(free_port)
    port3=$(free_port)
    port4=$(free_port)
    printf 'http://127.0.0.2:%s/' "$port2" > "$P/index/server.inf"
    start_nginx && return
  done
  fail "nginx found no free ports"
}

# A CA of the test's own and a certificate for 127.0.0.1 that it signed.
make_certificates() {
  mkdir -p "$web"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarnhold test CA" \
    -keyout "$web/ca.key" -out "$web/ca.crt" 2> /dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$web/server.key" -out "$web/server.csr" 2> /dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > "$web/san.ext"
  openssl x509 -req -in "$web/server.csr" -CA "$web/ca.crt" -CAkey "$web/ca.key" -CAcreateserial -days 2 \
    -extfile "$web/san.ext" -out "$web/server.crt" 2> /dev/null
}

step "P after more than ten saves, served by nginx"
make_parent v1 11
"$bin/hsdump" --library "$P" | tee "$TMP/p.txt" | sed -n 2,5p
grep -q '^generation files:.*0000000a\.db' "$TMP/p.txt" || fail "0000000a.db has not been a generation of P"
cp -r "$P" "$S"
make_certificates
start_nginx_on_free_ports

step "update with Basic authentication; the package files come from the named server"
"$bin/lumet-run" create "$Lib"
echo "$password" | "$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port1/" --user "$user"
"$bin/lumet-run" set-parent "$Lib" secondary "$S"
"$bin/lumet-run" subscribe "$Lib" "$pkg"
: > "$web/first.log"
mark_events
"$bin/lumet-run" update "$Lib" > "$TMP/update1.txt"
expect_result "$TMP/update1.txt" 0x00000000
diff -r "$P/pkgA" "$Lib/pkgA" || fail "Lib/pkgA differs from P/pkgA"
new_events > "$TMP/events1.txt"
first_line "$TMP/events1.txt" Update | grep -qF "The \"$Lib\" library update task has succeeded." ||
  fail "the update did not succeed"
grep -q 'secondary parent has been accessed' "$TMP/events1.txt" && fail "the secondary parent was used"
agent='Veltra/VeskLib/1.1 RC1/0189'
for f in data.bin readme.txt setup.exe old.txt; do
  grep -F "|$user|Basic " "$web/named.log" | grep -F "|$agent|200|GET /pkgA/$f " > /dev/null ||
    fail "the named server did not serve $f to $user with the engine's user agent"
done
# The first server: only the index files and server.inf.
awk -F'|' '$6 == 200 { split($7, r, " "); print r[2] }' "$web/first.log" | sort -u | tee "$TMP/first-paths.txt"
grep -v '^/index/' "$TMP/first-paths.txt" && fail "the first server served more than the index"
grep -qx /index/server.inf "$TMP/first-paths.txt" || fail "server.inf was not read"
echo "the package files came from 127.0.0.2 with the same user and user agent"

step "a wrong password: the secondary parent is used, the report is mailed and sent to ADMIN"
mkdir -p "$TMP/mail"
/usr/bin/python3 "$alerts_tests/smtp_peer.py" "$TMP/smtp.port" "$TMP/mail" &
echo $! > "$TMP/smtp.pid"
for _ in $(seq 1 100); do [ -s "$TMP/smtp.port" ] && break; sleep 0.1; done
[ -s "$TMP/smtp.port" ] || fail "the SMTP peer did not start"
"$bin/lumet-run" set-alerts email errors --server "127.0.0.1:$(cat "$TMP/smtp.port")" --sender library@example.org \
  admin@example.org
"$bin/lumet-run" set-alerts netmsg errors ADMIN
echo wrong | "$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port1/" --user "$user"
mark_events
# The primary's refusal is an error of the report: exit status 1.
run_lumet "$TMP/update2.txt" 1 update "$Lib"
expect_result "$TMP/update2.txt" "0x00000000 with errors"
new_events > "$TMP/events2.txt"
grep -q 'Access to primary parent denied' "$TMP/events2.txt" || fail "no 0x40000d15"
grep -q 'The secondary parent has been accessed' "$TMP/events2.txt" || fail "no 0x80000d05"
# A report of a successful update is no error: neither sender takes it.
[ ! -e "$TMP/mail/1.decoded" ] || fail "a warning report was mailed to the errors-only sender"
# Without the secondary parent the update fails, and its report goes out.
"$bin/lumet-run" set-parent "$Lib" secondary "$TMP/srv/missing"
mark_events
run_lumet "$TMP/update2b.txt" 1 update "$Lib"
expect_result "$TMP/update2b.txt" "0x00000000 with errors"
grep -qF "lumet-run: The \"$Lib\" library update task has failed." "$TMP/update2b.txt.err" ||
  fail "the final record is not on standard error"
first_line <(new_events) Update | grep -qF "The \"$Lib\" library update task has failed." || fail "no 0x40000d50"
for _ in $(seq 1 50); do [ -e "$TMP/mail/1.decoded" ] && break; sleep 0.1; done
grep -q 'Access to primary parent denied' "$TMP/mail/1.decoded" || fail "the task report was not mailed"
grep -q "rcpt admin@example.org" "$TMP/mail/1.envelope" || fail "the mail did not go to admin@example.org"
"$bin/netmsg" ADMIN > "$TMP/admin.txt"
grep -q 'Access to primary parent denied' "$TMP/admin.txt" || fail "the task report is not in ADMIN's spool"
if grep -rqF "$password" "$TMP/mail" "$TMP/admin.txt"; then fail "a password reached a mail or a message"; fi
"$bin/lumet-run" set-alerts email off
"$bin/lumet-run" set-alerts netmsg off
"$bin/lumet-run" set-parent "$Lib" secondary "$S"
kill "$(cat "$TMP/smtp.pid")" 2> /dev/null || true
echo "0x40000d15 and 0x80000d05 are in the report, which was mailed and left in ADMIN's spool"

step "a stalled primary with HttpTimeout 2"
stall_port=$(free_port)
/usr/bin/python3 - "$stall_port" << 'EOF' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
s.settimeout(1)
held, end = [], time.time() + 120
while time.time() < end:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
EOF
stall_pid=$!
echo "$stall_pid" > "$TMP/stall.pid"
sleep 0.5
"$bin/regtool" set "$settings" HttpTimeout dword 2
echo "$password" | "$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$stall_port/" --user "$user"
mark_events
started=$SECONDS
timeout 120 "$bin/lumet-run" update "$Lib" > "$TMP/update3.txt" || true
took=$((SECONDS - started))
expect_result "$TMP/update3.txt" "0x00000000 with errors"
echo "the update took ${took}s"
[ "$took" -lt 60 ] || fail "the stalled update took ${took}s"
new_events | grep -q 'The secondary parent has been accessed' || fail "the secondary parent was not used"
mark_events
timeout 120 "$bin/lumet-run" update "$Lib" > "$TMP/update4.txt" || true
expect_result "$TMP/update4.txt" "0x00000000 with errors"
new_events | grep -q 'library is not accessible\|Library is not accessible' && fail "mcid.lok was still held"
kill "$stall_pid" 2> /dev/null || true
echo "the stalled primary was given up within the timeout and mcid.lok was free again"

step "an https primary with the test's CA"
"$bin/regtool" set "$settings" HttpsCAFile sz "$web/ca.crt"
echo "$password" | "$bin/lumet-run" set-parent "$Lib" primary "https://127.0.0.1:$port4/" --user "$user"
rm -rf "$Lib/pkgA/readme.txt"
mark_events
run_lumet "$TMP/update6.txt" 0 update "$Lib"
expect_result "$TMP/update6.txt" "0x00000000 with warnings"
new_events > "$TMP/events6.txt"
grep -q 'The secondary parent has been accessed' "$TMP/events6.txt" && fail "the https primary was not used"
cmp "$P/pkgA/readme.txt" "$Lib/pkgA/readme.txt" || fail "readme.txt was not fetched again"
grep -qF "|$user|Basic " "$web/https.log" || fail "the https server saw no request of $user"
# server.inf names an http server: an https parent keeps its files on https.
grep -F "GET /pkgA/readme.txt " "$web/https.log" | grep -q '|200|' || fail "readme.txt did not come over https"
echo "the https primary served the update"
# With another CA in its place, the primary is not trusted.
mkdir -p "$web/other"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" \
  -keyout "$web/other/ca.key" -out "$web/other/ca.crt" 2> /dev/null
"$bin/regtool" set "$settings" HttpsCAFile sz "$web/other/ca.crt"
mark_events
run_lumet "$TMP/update7.txt" 1 update "$Lib"
expect_result "$TMP/update7.txt" "0x00000000 with errors"
new_events | grep -q 'The secondary parent has been accessed' || fail "an untrusted https primary was used"
echo "with the CA replaced, the secondary parent was used"

step "a child library of a served library: no password in its database or in Lib's"
echo "$password" | "$bin/lumet-run" set-parent "$Lib" primary "http://127.0.0.1:$port1/" --user "$user"
"$bin/lumet-run" create "$Lib2"
"$bin/lumet-run" set-parent "$Lib2" primary "http://127.0.0.1:$port3/"
mark_events
"$bin/lumet-run" update "$Lib2" > "$TMP/update5.txt"
expect_result "$TMP/update5.txt" 0x00000000
first_line <(new_events) Update | grep -q "The \"$Lib2\" library update task has succeeded" ||
  fail "the child's update did not succeed"
cmp <(curl -s "http://127.0.0.1:$port3$(current "$Lib")") "$Lib2/index/cache1.dat" ||
  fail "the child's cache is not Lib's current generation"
plain() { tail -c +16 "$1" | bzip2 -dc; }
# grep reads the whole stream: -q would end it early, and the pipe would fail.
plain "$Lib2/index/cache1.dat" | grep -a "$user" > /dev/null || fail "the decompressed cache does not show the settings"
if plain "$Lib2/index/cache1.dat" | grep -qaF "$password"; then fail "the password is in Lib2/index/cache1.dat"; fi
for generation in "$Lib"/index/0*.db; do
  if plain "$generation" | grep -qaF "$password"; then fail "the password is in $generation"; fi
done
echo "the password is neither in the child's cache nor in any of Lib's generations"

step "the data root holds the password in no form: UTF-8, UTF-16LE, or Basic's base64 of the account"
/usr/bin/python3 - "$TARNHOLD_ROOT" "$user" "$password" << 'EOF2'
import base64, os, sys
root, user, password = sys.argv[1:4]
forms = {
    "UTF-8": password.encode(),
    "UTF-16LE": password.encode("utf-16-le"),
    "Basic": base64.b64encode((user + ":" + password).encode()),
}
found = []
for folder, _, files in os.walk(root):
    for name in files:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        found += ["%s in %s" % (form, path) for form, bytes_ in forms.items() if bytes_ in data]
if found:
    sys.exit("FAIL: " + "; ".join(found))
EOF2
echo "the secrets are sealed: nothing under the data root gives the password away"

finish update_http
