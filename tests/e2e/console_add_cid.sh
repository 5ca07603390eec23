#!/bin/bash
# A CID added in the real console (off screen, driven by consoledrive) on
# the whole road: in edit mode a daily 03:00 schedule made with the
# schedule wizard, then the Add CID wizard on package A with its own
# account, the default location under the share Tolvarn, that schedule
# ticked and the high integrity level; Finish saves the library at once.
# The new generation holds the CID; the scheduler holds its one deploy
# job beside the job of another library; the account store holds its
# account and no test copy; its password is nowhere in the clear; its
# folder exists, and an update of the CID fills it with the package.
# Usage: console_add_cid.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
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

step "1. Lib subscribed to A, the shares Lib and Tolvarn, the services, Lib2 with a job"
cid_road_setup

step "2. in edit mode: a daily 03:00 schedule, then C1 added to A with the Add CID wizard"
add_c1_in_console

step "3. C1 in the new generation, its one job, its one account, no password in the clear"
# The facts of the CID named C1 in an hsdump of a generation, one a line:
# "location TEXT", "flags N", "account N", "jobs ID...", "schedule linked
# yes|no" (whether the CID's schedules set reaches the schedule named
# Nightly through its links).
cid_facts() {
  /usr/bin/python3 - "$1" << 'PY'
import re, sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
# The index's objects: "key N: empty" at the indentation of the first
# object of the objects list, each with its lines.
objects, current = {}, None
for line in lines:
    m = re.match(r"^( {14})key (\d+): empty$", line)
    if m:
        current = int(m.group(2))
        objects[current] = []
    elif current is not None and re.match(r"^ {0,13}\S", line):
        current = None
    elif current is not None:
        objects[current].append(line)

def text_at(body, key):
    # The string field at child KEY of the record: its blob, decoded.
    for i, line in enumerate(body):
        if re.match(r"^ {20}key %d: empty$" % key, line):
            for later in body[i + 1:i + 12]:
                m = re.search(r"key 7: blob \d+ bytes: ([0-9A-F ]+)$", later)
                if m:
                    return bytes.fromhex(m.group(1)).decode("latin-1")
    return None

def value_at(body, key):
    for line in body:
        m = re.match(r"^ {20}key %d: U(?:16|32) (\d+)" % key, line)
        if m:
            return int(m.group(1))
    return None

def links(body):
    # (link key, object) pairs of the object's links list (child 17).
    pairs, inside, entry = [], False, {}
    for line in body:
        if re.match(r"^ {16}key 17: empty$", line):
            inside = True
            continue
        if not inside:
            continue
        if re.match(r"^ {18}key (\d+): empty$", line):
            entry = {"index": int(re.match(r"^ {18}key (\d+)", line).group(1))}
            continue
        m = re.match(r"^ {20}key ([01]): U32 (\d+)", line)
        if m and entry.get("index", 0) > 0:
            entry[int(m.group(1))] = int(m.group(2))
            if 0 in entry and 1 in entry:
                pairs.append((entry[0], entry[1]))
    return pairs

cids = [n for n, body in objects.items()
        if any("object {3BF79A33-614B-11D3-8704-00104BB79039}" in l for l in body) and text_at(body, 1) == "C1"]
if len(cids) != 1:
    sys.exit("%d CIDs named C1" % len(cids))
cid = objects[cids[0]]
print("location", text_at(cid, 11))
print("flags", value_at(cid, 12))
print("account", value_at(cid, 15) or 0)
sets = [target for key, target in links(cid) if key == 2]
jobs = []
schedule = [n for n, body in objects.items()
            if any("object {666F66B2-019F-11D4-879E-00104BB79039}" in l for l in body) and text_at(body, 1) == "Nightly"]
reached = set()
for s in sets:
    body = objects.get(s, [])
    inside = False
    for line in body:
        if "object {5CC73402-7662-11D3-871B-00104BB79039}" in line:
            inside = True
            continue
        if inside and re.match(r"^ {16}key 17: empty$", line):
            inside = False
        m = re.match(r"^ {24}key ([1-9]\d*): U32 (\d+)", line)
        if inside and m:
            jobs.append(m.group(2))
    for _, target in links(body):
        reached.add(target)
        reached.update(t for _, t in links(objects.get(target, [])))
print("sets", len(sets))
print("jobs", " ".join(jobs))
print("schedule linked", "yes" if len(schedule) == 1 and schedule[0] in reached else "no")
PY
}
cid_facts "$TMP/generation.txt" > "$TMP/c1.txt" || fail "no C1 in the new generation: $(cat "$TMP/c1.txt")"
cat "$TMP/c1.txt"
fact() { sed -n "s/^$1 //p" "$TMP/c1.txt"; }
[ "$(fact location)" = '\\LIBSRV\Tolvarn\A' ] || fail "C1's location is $(fact location)"
# The flags: mode 2 (high) is bit 0x04, with neither the standard bit 0x02
# nor the new-record bit 0x01 left.
((($(fact flags) & 7) == 4)) || fail "C1's flags are $(fact flags), not mode 2"
c1_account=$(fact account)
[ "$c1_account" -ne 0 ] || fail "C1 has no account id"
[ "$(fact sets)" = 1 ] || fail "C1 links $(fact sets) schedules sets"
read -r -a c1_jobs <<< "$(fact jobs)"
[ "${#c1_jobs[@]}" -eq 1 ] && [ "${c1_jobs[0]}" -ne 0 ] || fail "C1's schedules set holds the jobs '${c1_jobs[*]}'"
[ "$(fact 'schedule linked')" = yes ] || fail "C1's schedules set does not name the schedule Nightly"

jobs_of "$lib_unc" > "$TMP/jobs.txt" || fail "ssctl jobs --library $lib_unc"
cat "$TMP/jobs.txt"
# The coming 03:00 of the wall clock.
if [ "$(date +%H)" -lt 3 ]; then day=$(date +%F); else day=$(date -d tomorrow +%F); fi
[ "$(wc -l < "$TMP/jobs.txt")" -eq 1 ] || fail "Lib has $(wc -l < "$TMP/jobs.txt") jobs"
grep -qx "job ${c1_jobs[0]} next $day 03:00" "$TMP/jobs.txt" || fail "Lib's job is not C1's job ${c1_jobs[0]} at $day 03:00"
"$bin/ssdump" "$(sched_store)" > "$TMP/store.txt" || fail "ssdump: $(tail -3 "$TMP/store.txt")"
task_index=$(sed -n "s/^job ${c1_jobs[0]}: .*, task index \([0-9]*\),.*/\1/p" "$TMP/store.txt")
grep -qx "task $task_index: class {1974B753-532F-11D4-87E8-00104BB79039} DeployOne" "$TMP/store.txt" ||
  fail "C1's job runs no deploy-one task: $(grep "^task $task_index:" "$TMP/store.txt")"
grep -qx "job $lib2_job next .*" <(jobs_of "$Lib2") || fail "Lib2's job $lib2_job is gone"
echo "one job for Lib, C1's deploy at $day 03:00; Lib2's job $lib2_job kept"

stored_accounts > "$TMP/accounts-after.txt"
added=$(comm -13 "$TMP/accounts-before.txt" "$TMP/accounts-after.txt")
[ "$added" = "$c1_account" ] && [ -z "$(comm -23 "$TMP/accounts-before.txt" "$TMP/accounts-after.txt")" ] ||
  fail "the account store went from $(tr '\n' ' ' < "$TMP/accounts-before.txt")to $(tr '\n' ' ' < "$TMP/accounts-after.txt")(C1's account is $c1_account)"
echo "the account store holds one account more, C1's $c1_account"

mkdir -p "$TMP/plain"
for generation in "$Lib"/index/0*.db; do
  tail -c +16 "$generation" | bzip2 -dc > "$TMP/plain/$(basename "$generation")" || fail "$generation does not decompress"
done
/usr/bin/python3 - "$cid_password" "$TARNHOLD_ROOT" "$TMP/plain" "$Lib" "$TMP"/*.err "$hostd_log" << 'PY'
import os, sys
password, places = sys.argv[1], sys.argv[2:]
forms = {"UTF-8": password.encode(), "UTF-16LE": password.encode("utf-16-le")}
files = []
for place in places:
    if os.path.isdir(place):
        files += [os.path.join(d, n) for d, _, names in os.walk(place) for n in names]
    elif os.path.isfile(place):
        files.append(place)
found = []
for path in files:
    if os.path.islink(path) or not os.path.isfile(path):
        continue
    with open(path, "rb") as f:
        data = f.read()
    found += ["%s in %s" % (form, path) for form, raw in forms.items() if raw in data]
if found:
    sys.exit("FAIL: " + "; ".join(found))
print("the password is in none of %d files" % len(files))
PY
[ -d "$Tolvarn/A" ] || fail "C1's folder is not under the share Tolvarn"
echo "C1's folder $Tolvarn/A exists"

step "4. command 120 on C1: the CID holds package A"
# The CID's commands are offered while the library is being edited.
drive deploy << EOS
open $console_file
select "Vesk Library"
command 140
select "Vesk Library" "Central installations"
select-row C1
command 120 row
EOS
# The plug-in stays in the library: the CID gets the package's files.
diff -r -x vdeploy.dll "$Lib/pkgA" "$Tolvarn/A/pkgA" || fail "the CID differs from Lib's package A"
echo "the CID holds Lib's package A"

finish console_add_cid
