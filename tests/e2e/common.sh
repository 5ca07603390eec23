# What the end-to-end scripts share: a scratch directory with its own data
# root and the three modules registered there, the parent built from the
# bundled files, and readers of the tools' output. Sourced with $bin, $tree
# and $data set.

TMP=$(mktemp -d)
cleanup() {
  local pidfile
  for pidfile in "$TMP"/*/nginx.pid "$TMP"/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2> /dev/null || true
  done
  [ -n "${KEEP:-}" ] && echo "kept $TMP" >&2 || rm -rf "$TMP"
}
trap cleanup EXIT
export TARNHOLD_ROOT="$TMP/root"
mkdir -p "$TARNHOLD_ROOT"

fail() { echo "FAIL: $*" >&2; exit 1; }
# A failed check that does not stop the later steps; finish() fails for it.
failures=()
fail_later() { echo "FAIL: $*" >&2; failures+=("$*"); }
finish() {
  [ ${#failures[@]} -eq 0 ] || { printf 'FAILED: %s\n' "${failures[@]}" >&2; exit 1; }
  echo; echo "$1: passed"
}
step() { printf '\n== %s\n' "$*"; }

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

# A TCP port of 127.0.0.1 that nothing listens on at the moment.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
  done
}

# nginx on $web/nginx.conf: true once it answers on 127.0.0.1:$1, false when
# it ended at once (a port taken since it was chosen: the caller tries
# others).
run_nginx() {
  nginx -p "$web/" -c "$web/nginx.conf" -e "$web/error.log" &
  local pid=$! i
  echo $pid > "$TMP/nginx.pid"
  for i in $(seq 1 50); do
    kill -0 "$pid" 2> /dev/null || return 1
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  fail "nginx does not answer"
}
pkg='{E1000001-0000-4000-8000-000000000001}'

for module in Lumet Alderon Pellow; do "$bin/regsvr" "$tree/lib/lib$module.so" > /dev/null; done

# The parent P at a version: its payload, the plug-in as vdeploy.dll, the
# compiled definition file (sizes filled in from P's files), and every
# located file marked as in the library. Extra saves give P that many more
# generations.
make_parent() {
  local version=$1 saves=${2:-0} i
  mkdir -p "$P"
  rm -rf "$P/pkgA"
  cp -r "$data/$version/pkgA" "$P/pkgA"
  [ -f "$data/$version/escape.txt" ] && cp "$data/$version/escape.txt" "$P/../escape.txt"
  cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
  (cd "$P" && perl -pe 's/\@SIZE:([^@]+)\@/-s $1/ge' "$data/parent-$version.pdl") > "$TMP/parent.pdl"
  [ -f "$P/index/db.inf" ] || "$bin/lumet-run" create "$P"
  (cd "$P" && "$bin/lumet-run" import "$P" "$TMP/parent.pdl") | grep -qx 0x00000000 || fail "import of $version"
  "$bin/lumet-run" mark-in-library "$P"
  for ((i = 0; i < saves; i++)); do "$bin/lumet-run" mark-in-library "$P"; done
}

# The library's current generation file ("/index/0000000N.db").
current() { "$bin/hsdump" --library "$1" | sed -n 's/^current generation: //p'; }
# The number of generation files in a saved hsdump --library output.
generation_count() { sed -n 's/^generation files: //p' "$1" | wc -w; }
# lumet-run ARGUMENTS... with its standard output in OUT and its standard
# error in OUT.err; its exit status must be STATUS (0 success, 1 a failure
# or an error in the task's report).
run_lumet() {
  local out=$1 status=$2 rc=0
  shift 2
  "$bin/lumet-run" "$@" > "$out" 2> "$out.err" || rc=$?
  [ "$rc" -eq "$status" ] || fail "lumet-run $1 exited with $rc, expected $status: $(tail -3 "$out.err")"
}
# The operation's HRESULT and what the task's report held ("with warnings",
# "with errors"): the last line lumet-run printed.
expect_result() {
  tail -1 "$1" | grep -qx "$2" || fail "$(basename "$1"): result $(tail -1 "$1"), expected $2"
}
# The last percentage of a --progress run.
last_percent() { grep -E '^[0-9.]+ ' "$1" | tail -1 | cut -d' ' -f1; }

# The event log: the records after the mark, each as its header lines and
# its text.
mark_events() { event_mark=$("$bin/evtlog" | grep -c '^Record:' || true); }
new_events() { "$bin/evtlog" | awk -v mark="${event_mark:-0}" '/^Record:/ { n++ } n > mark'; }
# The first text line of every record of the category in an event listing.
first_line() {
  awk -v category="$2" '
    /^Record:/ { inrec = 1; text = 0; cat = "" }
    /^Category:/ { cat = $2 }
    /^User:/ { text = 1; next }
    text == 1 { if (cat == category) print; text = 2 }' "$1"
}
# The header lines of the records of the category whose text starts with
# the final record's "The ".
report_of() {
  awk -v category="$2" '
    /^Record:/ { head = ""; text = 0; cat = "" }
    /^Category:/ { cat = $2 }
    text == 0 { head = head $0 "\n" }
    /^User:/ { text = 1; next }
    text == 1 { if (cat == category && index($0, "The \"") == 1) printf "%s", head; text = 2 }' "$1" |
    grep -v '^Record:'
}
