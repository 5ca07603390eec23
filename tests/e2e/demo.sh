#!/bin/bash
# make demo's script on this tree, as a user runs it: it exits 0 and shows
# its five steps first, each block on a screen; step 2's CIDs hold the
# parent's files byte for byte and step 4 copies nothing (demo_after_step.sh
# looks after each step, apart from the demo's own checks). Then with an
# nginx that cannot start: one line says so and the parent is taken from its
# directory. A directory that holds other files is refused.
# Usage: demo.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

tree=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
demo="$here/../../scripts/demo"
work=$(mktemp -d)
cleanup() { [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }
# What the checks after each step saw, and the bundled files step 2 deploys.
export DEMO_CHECKS="$work/checks" DEMO_PARENT_FILES="$here/data/v1/pkgA"
# The most lines a step's block may take: one screen.
screen=45

# The demo in $work/NAME, its output in $work/NAME.out; it must exit 0.
# (STEPS=N stops it after step N.)
run_demo() {
  local name=$1 rc=0
  shift
  mkdir -p "$DEMO_CHECKS"
  (cd "$work" && "$@" "$demo" --after-step "$here/demo_after_step.sh" --through "${STEPS:-5}" "$tree" "$name") \
    > "$work/$name.out" 2>&1 ||
    rc=$?
  [ "$rc" -eq 0 ] || fail "the demo in $name exited $rc: $(tail -5 "$work/$name.out")"
  for n in 2 3 4; do [ -e "$DEMO_CHECKS/$name.$n" ] || fail "no checks after step $n in $name"; done
}
# The headings of an output, and the length of its longest block.
headings() { grep '^== ' "$1"; }
longest_block() { awk '/^== / { n = 0 } { n++; if (n > max) max = n } END { print max }' "$1"; }
# The lines of step N's block.
block() { awk -v n="$2" '/^== / { on = index($0, "== " n ".") == 1 } on' "$1"; }

step "the demo with nginx"
run_demo served
cat "$work/served.out"
headings "$work/served.out" | sed -E 's/^(== [0-9]+\.) .*/\1/' > "$work/headings"
printf '%s\n' '== 1.' '== 2.' '== 3.' '== 4.' '== 5.' '== Where things lie' | diff - "$work/headings" > /dev/null ||
  fail "the blocks are not the five steps, then where things lie: $(headings "$work/served.out")"
[ "$(longest_block "$work/served.out")" -le "$screen" ] ||
  fail "a block takes $(longest_block "$work/served.out") lines, more than a screen of $screen"
grep -q '^200 GET /pkgA/data\.bin ' "$work/served/web/access.log" || fail "nginx did not serve the package's files"
[ "$(block "$work/served.out" 4 | grep -cE ' 0 copied, 0 removed, [1-9][0-9]* left alone$')" -eq 3 ] ||
  fail "step 4 does not show nothing copied in the library and both CIDs"
if block "$work/served.out" 4 | grep -q 'copied from parent\.$\|^  Copied file from '; then
  fail "step 4's reports name a copy"
fi
# Step 5: the scheduler's run at once, with its progress, and its daily job
# run at its time, both in the event log.
block "$work/served.out" 5 > "$work/step5"
grep -qx 'outcome   run now: result 0x00000000' "$work/step5" || fail "step 5 does not show the run-now task's result"
grep -q '^progress  state [0-9]' "$work/step5" || fail "step 5 does not show the run-now task's progress"
grep -qE '^outcome   the job ran at [0-9]{2}:[0-9]{2}; then ssctl jobs: job [0-9]+ next ' "$work/step5" ||
  fail "step 5 does not show the scheduled job's run"
[ "$(grep -c ' library deploy task has succeeded\.$' "$work/step5")" -eq 2 ] ||
  fail "step 5 does not show the event-log records of both runs"
echo "five blocks of at most $screen lines; step 2's CIDs held the bundled files; step 4 left every file alone;"
echo "step 5 showed the scheduler's two runs"

step "nginx cannot start"
mkdir -p "$work/fake"
printf '#!/bin/sh\necho "bind() failed (98: Address already in use)" > "$6"\nexit 1\n' > "$work/fake/nginx"
chmod +x "$work/fake/nginx"
# The scheduler's step does not depend on where the parent comes from.
STEPS=4 run_demo directory env PATH="$work/fake:$PATH"
[ "$(grep -v '^== ' "$work/directory.out" | grep -c nginx)" -eq 1 ] || fail "not one line of the demo speaks of nginx"
grep -qx '          nginx did not start (bind() failed (98: Address already in use)): the library takes the parent from its directory' \
  "$work/directory.out" || fail "the demo does not say that nginx did not start: $(grep nginx "$work/directory.out")"
block "$work/directory.out" 2 | grep -q '(parent: directory/parent, package A)$' ||
  fail "the library's parent is not the directory: $(block "$work/directory.out" 2 | head -3)"
echo "one line said so; the library took the parent from its directory"

step "the usages"
for script in demo tour; do
  "$here/../../scripts/$script" --help > "$work/$script.help" || fail "scripts/$script --help exited $?"
  grep -q "^usage: scripts/$script " "$work/$script.help" || fail "scripts/$script --help printed $(cat "$work/$script.help")"
done
echo "scripts/demo and scripts/tour print their usage"

step "a directory that holds other files"
mkdir -p "$work/other"
echo kept > "$work/other/file"
rc=0
"$demo" "$tree" "$work/other" > "$work/other.out" 2>&1 || rc=$?
[ "$rc" -eq 2 ] || fail "the demo exited $rc in a directory of other files"
[ "$(cat "$work/other/file")" = kept ] || fail "the other file is gone"
echo "refused with exit status 2; the file is kept"

echo; echo "demo: passed"
