# What the end-to-end scripts share: a scratch directory with its own data
# root and the three modules registered there, what the main road shares
# (scripts/mainroad.sh: the parent built from the bundled files, nginx, the
# event log's new records), and readers of the tools' output. Sourced with
# $bin, $tree and $data set.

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

# shellcheck source=scripts/mainroad.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/mainroad.sh"
register_modules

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
# quillet ARGUMENTS... with PASSPHRASE as the first line of its standard
# input, its output in OUT; its exit status must be STATUS.
run_quillet() {
  local out=$1 status=$2 passphrase=$3 rc=0
  shift 3
  printf '%s\n' "$passphrase" | "$bin/quillet" "$@" > "$out" 2>&1 || rc=$?
  [ "$rc" -eq "$status" ] || fail "quillet $1 exited with $rc, expected $status: $(cat "$out")"
}
# The last percentage of a --progress run.
last_percent() { grep -E '^[0-9.]+ ' "$1" | tail -1 | cut -d' ' -f1; }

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
