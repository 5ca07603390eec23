# shellcheck shell=bash
# What the demo and the end-to-end scripts share on the main road: the
# modules registered in this computer's data root, a parent library built
# from the bundled files, nginx on loopback, and the event log's newest
# records. Sourced with $bin (the tools), $tree (the build tree) and $data
# (the bundled files, tests/e2e/data) set; the sourcing script defines
# fail MESSAGE, which does not return.

# The package of the bundled parent.
pkg='{E1000001-0000-4000-8000-000000000001}'

# The engine, the alert senders and the message table, registered in the
# data root that TARNHOLD_ROOT names.
register_modules() {
  local module
  for module in Lumet Alderon Pellow; do "$bin/regsvr" "$tree/lib/lib$module.so" > /dev/null; done
}

# The parent P at a version of the bundled files: its payload, the plug-in
# as vdeploy.dll, the definition file compiled into its index (sizes filled
# in from P's files, the filled file beside P as P.pdl), and every located
# file marked as in the library; prints what mark-in-library counted.
# Extra saves give P that many more generations.
make_parent() {
  local version=$1 saves=${2:-0} i
  mkdir -p "$P"
  rm -rf "$P/pkgA"
  cp -r "$data/$version/pkgA" "$P/pkgA"
  [ -f "$data/$version/escape.txt" ] && cp "$data/$version/escape.txt" "$P/../escape.txt"
  cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
  import_definition "$data/parent-$version.pdl"
  for ((i = 0; i < saves; i++)); do "$bin/lumet-run" mark-in-library "$P"; done
}

# The definition file TEMPLATE imported into P (made when it is not a
# library yet): @SIZE:PATH@ stands for the size of P's file PATH, @ROLLOUT@
# for $rollout. Then P's files are marked as in the library.
import_definition() {
  (cd "$P" && perl -pe 's/\@SIZE:([^@]+)\@/-s $1/ge; s/\@ROLLOUT\@/'"${rollout:-}"'/g' "$1") > "$P.pdl"
  [ -f "$P/index/db.inf" ] || "$bin/lumet-run" create "$P"
  (cd "$P" && "$bin/lumet-run" import "$P" "$P.pdl") | grep -qx 0x00000000 || fail "the import of $(basename "$1")"
  "$bin/lumet-run" mark-in-library "$P"
}

# A loopback port nothing listens on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
  done
}

# The head of an nginx configuration in $web, printed: no daemon, its own
# pid file, error log and temporary folders (the caller makes $web/temp),
# and $1 as the "peer" access log format. The caller prints its servers and
# the closing brace.
nginx_conf_head() {
  cat << EOF
daemon off;
master_process off;
pid "$web/nginx.pid";
error_log "$web/error.log";
events { worker_connections 64; }
http {
  log_format peer '$1';
  client_body_temp_path "$web/temp/body";
  proxy_temp_path "$web/temp/proxy";
  fastcgi_temp_path "$web/temp/fastcgi";
  uwsgi_temp_path "$web/temp/uwsgi";
  scgi_temp_path "$web/temp/scgi";
  default_type application/octet-stream;
EOF
}

# An nginx configuration of one server, printed: DIR served on
# 127.0.0.1:$port for GET only, at RATE bytes a second a connection when
# RATE is given, its requests in $web/access.log as "$status|$request".
one_server_conf() {
  nginx_conf_head '$status|$request'
  cat << EOF
  server {
    listen 127.0.0.1:$port;
    root "$1";${2:+
    limit_rate $2;}
    access_log "$web/access.log" peer;
    location / { limit_except GET { deny all; } }
  }
}
EOF
}

# nginx, where it is installed (outside the PATH of a user too).
nginx_program=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
# nginx on $web/nginx.conf, its process in nginx_pid and $web/nginx.pid:
# true once it answers on 127.0.0.1:$1; false when it ended at once (a port
# taken since it was chosen: the caller tries others) or did not answer
# within five seconds (then it is stopped).
run_nginx() {
  "${nginx_program:-nginx}" -p "$web/" -c "$web/nginx.conf" -e "$web/error.log" &
  nginx_pid=$!
  local i
  echo "$nginx_pid" > "$web/nginx.pid"
  for i in $(seq 1 50); do
    kill -0 "$nginx_pid" 2> /dev/null || break
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  stop_nginx
  return 1
}
stop_nginx() {
  if [ -n "${nginx_pid:-}" ]; then
    kill "$nginx_pid" 2> /dev/null || true
    wait "$nginx_pid" 2> /dev/null || true
  fi
  nginx_pid=
  rm -f "$web/nginx.pid"
}

# The event log: the number of its newest record noted, then the records
# after it as evtlog shows them (with its options, such as --brief).
mark_events() { event_mark=$("$bin/evtlog" --last 1 | sed -n '1s/^Record: *//p'); }
new_events() { "$bin/evtlog" --after "${event_mark:-0}" "$@"; }
