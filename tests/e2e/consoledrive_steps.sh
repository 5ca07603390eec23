#!/bin/bash
# consoledrive's own steps on the demo snap-in, without services: a
# snap-in added, the tree and the rows listed, a row's menu, a cell
# edited, a property sheet scripted (its controls shown, a text set,
# Apply pressed) and its change seen in the list; and a failed step or a
# failed action in a sheet ends the run with status 1.
# Usage: consoledrive_steps.sh BUILD_TREE
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree=$(cd "$1" && pwd)
bin="$tree/bin"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export TARNHOLD_ROOT="$TMP/root"
mkdir -p "$TARNHOLD_ROOT"
fail() { echo "FAIL: $*" >&2; exit 1; }
demo='{D0594B1E-6DD1-474F-97D2-0E3FE67F6A7A}'
"$bin/regsvr" "$tree/lib/libDemoSnapin.so" > /dev/null || fail "regsvr of the demo snap-in"

# run NAME STATUS: the steps on standard input, the output in $TMP/NAME.out,
# the exit status STATUS. Each step bounds itself; the run as a whole is
# bounded here too.
run() {
  local rc=0
  QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$here/../../console/tests/lsan.supp" \
    timeout -k 5 120 "$bin/consoledrive" - > "$TMP/$1.out" 2> "$TMP/$1.err" || rc=$?
  cat "$TMP/$1.out"
  [ "$rc" -ne 124 ] || fail "the run $1 did not end within 120 s"
  [ "$rc" -eq "$2" ] || fail "the run $1 ended with $rc, not $2: $(tail -3 "$TMP/$1.err")"
}
saw() { grep -qxF -- "$2" "$TMP/$1.out" || fail "the run $1 did not print: $2"; }

run steps 0 << EOF
add-snapin $demo
tree
select "Demo library" Packages
rows
select-row "Mail scanner"
menu row
edit-cell 2 "Scans mail"
on "Mail scanner Properties" show set 1000 "Post scanner" press apply
verb properties row
wait 100
rows
EOF
saw steps "scope Demo library > Packages"
saw steps "scope Demo library > Waste bin"
saw steps $'row Mail scanner\t1.9\tChecks mail attachments'
saw steps "menu - on Properties"
saw steps "window Mail scanner Properties"
saw steps "control 1000 on Mail scanner"
saw steps $'row Post scanner\t1.9\tScans mail'

run failed-step 1 << EOF
add-snapin $demo
select "Demo library" Nowhere
echo not reached
EOF
saw failed-step "error no scope item Nowhere on that path"
! grep -qx "not reached" "$TMP/failed-step.out" || fail "the run went on after a failed step"

run failed-action 1 << EOF
add-snapin $demo
select "Demo library" Packages
select-row "Mail scanner"
on "Mail scanner Properties" press nothing
verb properties row
echo not reached
EOF
saw failed-action "error neither the sheet nor its page has a button nothing"
! grep -qx "not reached" "$TMP/failed-action.out" || fail "the run went on after a failed action"

# OK alone: the change the page posts as the sheet closes reaches the row.
run sheet-ok 0 << EOF
add-snapin $demo
select "Demo library" Packages
select-row "Mail scanner"
on "Mail scanner Properties" set 1000 "Ok scanner" press ok
verb properties row
wait 100
rows
EOF
saw sheet-ok $'row Ok scanner\t1.9\tChecks mail attachments'

# A step that cannot end is stopped at its bound and named.
started=$SECONDS
run bounded-step 1 << EOF
timeout 2
exec sleep 60
echo not reached
EOF
saw bounded-step 'error the step "exec sleep 60" did not end within 2 s'
! grep -qx "not reached" "$TMP/bounded-step.out" || fail "the run went on after a step that did not end"
((SECONDS - started < 30)) || fail "the bounded step took $((SECONDS - started)) s"

run bad-script 2 <<< "echo 'unclosed"
echo "consoledrive_steps: passed"
