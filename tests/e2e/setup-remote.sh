#!/bin/bash
# Setup's installation of the library onto other computers, as a new user
# would try it. ADMINPC, where the administrator "admin" works, shares the
# installer files as "VeskInstall" (each target reaches them through its
# mount-point table) and names that share in "InstallerShare". A driver
# works through setup's wizard page by page (setup/setupdriver.cpp) and
# installs onto TARGET1 (nobody logged on, no "Tolvarn") and TARGET2
# (alice, one of its administrators, logged on; "Tolvarn" there); each
# target is then checked from outside: the files, shares, groups,
# accounts, the task classes' AppIDs, the secret, the scheduler, a
# connection check run through it from ADMINPC, no task left, no password
# stored, and a removal that leaves it as it was. TARGET3's installer
# files lack Data1.cab; TARGET4's Harwick.exe only copies. Last, ADMINPC
# installs the library on itself from "InstallerPath". The computers are
# those of lib/computers.sh: in network namespaces as root, else
# 127.0.0.2 and up.
# Usage: setup-remote.sh BUILD_TREE
set -uo pipefail
tree="$(cd "$1" && pwd)"
bin="$tree/bin"
lib="$tree/lib"
installer="$tree/installer"
scratch=$(mktemp -d)
chmod 755 "$scratch"
admin_password='Admin-Secret-59!'
alice_password='Alice-Secret-59!'
checker_password='Checker-59-pass'
package="Veltra Vesk Library.msi"
install_dir='C:\Program Files\Veltra Tarnhold\'
product_key='HKLM\SOFTWARE\veltra\Tarnhold'
kobbel_appid='{66C36F6F-5C3D-4085-9CED-198D49D3647C}'
secret_key='SCM:{1974B754-532F-11D4-87E8-00104BB79039}'
# shellcheck source=tests/e2e/lib/computers.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/computers.sh"

cleanup() {
  computers_cleanup
  [ -n "${KEEP:-}" ] && echo "kept $scratch" >&2 || rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  computers_logs >&2
  exit 1
}
failures=()
check() {  # what, then the command that must succeed
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "FAIL: $what" >&2
    failures+=("$what")
  fi
}
step() { printf '\n== %s\n' "$*"; }

computers_make "$scratch" ADMINPC TARGET1 TARGET2 TARGET3 TARGET4 || fail "the computers could not be made"
root() { computers_root "$1"; }
for c in ADMINPC TARGET1 TARGET2 TARGET3 TARGET4; do
  # The call layer's own interfaces are the computers'; the installer's
  # come with its proxy/stub module.
  on "$c" "$bin/regsvr" "$lib/libFennet.so" > /dev/null || fail "regsvr Fennet on $c"
  # regsvr32.exe of each computer's system directory is regsvr.
  mkdir -p "$(root "$c")/system"
  ln -s "$bin/regsvr" "$(root "$c")/system/regsvr32.exe"
done
for c in ADMINPC TARGET1 TARGET2 TARGET3 TARGET4; do computers_start "$c" || fail "hostd of $c"; done

hostctl() { local c=$1; shift; on "$c" "$bin/hostctl" "$@"; }
regtool() { local c=$1; shift; on "$c" "$bin/regtool" "$@"; }
# The members of a group, one a line ("COMPUTER\name"), sorted.
members() { hostctl "$1" group list "$2" | sed -n 's/^  \([^\t]*\).*/\1/p' | sort; }

# ---- The computers -------------------------------------------------------------------------

step "ADMINPC: the administrator, the installer files and their shares"
# admin stands for the Unix user that runs this script, an administrator.
printf '%s\n' "$admin_password" | hostctl ADMINPC account add admin --unix "$(id -un)" > /dev/null ||
  fail "account add admin on ADMINPC"
# The installer files' folders lie on ADMINPC's drive C:.
files_root="$(root ADMINPC)/drives/c"
share_files() {  # folder under C:\, share name
  local folder="$files_root/$1" name=$2 f
  mkdir -p "$folder"
  for f in Harwick.exe Kobbel.exe Kobbelps.dll instmsiw.exe isscript.msi Data1.cab "$package"; do
    ln -s "$installer/$f" "$folder/$f"
  done
  printf '%s\tC:\\%s\n' "$name" "$1" >> "$(root ADMINPC)/shares.tab"
  for c in TARGET1 TARGET2 TARGET3 TARGET4; do
    printf 'ADMINPC\\%s\t%s\n' "$name" "$folder" >> "$(root "$c")/mounts.tab"
  done
}
share_files "Vesk Installer" VeskInstall
# The files without Data1.cab, and a Harwick.exe that skips the register
# step; neither gets as far as the package, which is a small stand-in there.
share_files NoCab VeskNoCab
rm "$files_root/NoCab/Data1.cab" "$files_root/NoCab/$package"
printf 'never read\n' > "$files_root/NoCab/$package"
share_files CopyOnly VeskCopyOnly
rm "$files_root/CopyOnly/Harwick.exe" "$files_root/CopyOnly/$package"
printf 'never read\n' > "$files_root/CopyOnly/$package"
cat > "$files_root/CopyOnly/Harwick.exe" << EOF
#!/bin/sh
# Harwick's copy step; its register step does nothing.
case "\$*" in *\;register) exit 0 ;; esac
exec "$installer/Harwick.exe" "\$@"
EOF
chmod 755 "$files_root/CopyOnly/Harwick.exe"
regtool ADMINPC set "$product_key" InstallerPath sz 'C:\Vesk Installer' > /dev/null || fail "InstallerPath on ADMINPC"
# The ProgID and the proxies of the installer on the computer that runs setup.
on ADMINPC "$installer/Kobbel.exe" /RegServer || fail "Kobbel.exe /RegServer on ADMINPC"
on ADMINPC "$(root ADMINPC)/system/regsvr32.exe" "$installer/Kobbelps.dll" /s || fail "regsvr32 Kobbelps.dll on ADMINPC"

# The installer, registered here, runs as the one logged on when ADMINPC
# installs on itself; the account of its connection check.
hostctl ADMINPC logon admin > /dev/null || fail "admin's log-on at ADMINPC"
printf '%s\n' "$checker_password" | hostctl ADMINPC account add checker > /dev/null || fail "account add checker on ADMINPC"
printf '%s\n' "$checker_password" | on ADMINPC "$bin/wnettool" add ADMINPC checker VeltraVesk > /dev/null ||
  fail "wnettool add checker on ADMINPC"
regtool ADMINPC set "$product_key" InstallerShare sz VeskInstall > /dev/null || fail "InstallerShare on ADMINPC"

step "The targets: admin an administrator of each; alice logged on at TARGET2, which has Tolvarn"
for c in TARGET1 TARGET2 TARGET3 TARGET4; do
  printf '%s\n' "$admin_password" | hostctl "$c" account add admin > /dev/null || fail "account add admin on $c"
  hostctl "$c" group addmember Administrators admin > /dev/null || fail "admin an administrator of $c"
  # The account the connection checks store in the target's scheduler.
  printf '%s\n' "$checker_password" | hostctl "$c" account add checker > /dev/null || fail "account add checker on $c"
  printf '%s\n' "$checker_password" | on "$c" "$bin/wnettool" add "$c" checker VeltraVesk > /dev/null ||
    fail "wnettool add checker on $c"
done
printf '%s\n' "$alice_password" | hostctl TARGET2 account add alice > /dev/null || fail "account add alice"
hostctl TARGET2 group addmember Administrators alice > /dev/null || fail "alice an administrator of TARGET2"
hostctl TARGET2 logon alice > /dev/null || fail "alice's log-on at TARGET2"
mkdir -p "$(root TARGET2)/drives/c/Tolvarn"
printf 'Tolvarn\tC:\\Tolvarn\n' >> "$(root TARGET2)/shares.tab"

# What a removal must leave as the installation found it: the product's
# registry key, the AppIDs (but the installer's, which the register step
# writes), the shares, the accounts and groups, the services.
state() {
  local c=$1 g
  # The values, each after its key: the empty keys the scheduler leaves
  # are no state.
  echo "-- registry"
  { regtool "$c" dump 'HKLM\Software\Veltra'; regtool "$c" dump 'HKCR\AppID'; } 2> /dev/null |
    awk -v skip="[HKCR\\\\AppID\\\\$kobbel_appid" '
      /^\[/ { key = $0; keep = index($0, skip) != 1; next }
      keep { print key " " $0 }'
  echo "-- shares"
  cat "$(root "$c")/shares.tab" 2> /dev/null
  echo "-- accounts"
  /usr/bin/python3 - "$(root "$c")/accounts.db" << 'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
# The accounts, groups, members and rights; not the counters of new ids.
for table, in db.execute("select name from sqlite_master where type = 'table' and name not in "
                         "('meta', 'sqlite_sequence') order by name"):
    columns = [c[1] for c in db.execute("pragma table_info(%s)" % table)]
    keep = [c for c in columns if c not in ("verifier", "password", "changed", "created")]
    for row in db.execute("select %s from %s order by 1" % (", ".join(keep), table)):
        print(table, row)
PY
  echo "-- groups"
  local -a groups
  mapfile -t groups < <(hostctl "$c" group list | cut -f1)
  for g in "${groups[@]}"; do echo "$g: $(members "$c" "$g" | tr '\n' ' ')"; done
  echo "-- services"
  hostctl "$c" service list
}
for c in TARGET1 TARGET2 ADMINPC; do state "$c" > "$scratch/$c.before" || fail "the state of $c"; done

# ---- One installation ---------------------------------------------------------------------

# install_onto TARGET SHARE: setup's wizard worked through on ADMINPC, as
# admin, with the installer files of SHARE; a local installation for
# TARGET ADMINPC. The driver's output in SCRATCH/TARGET.install; the exit
# status is the wizard's exit code.
install_onto() {
  local target=$1 out="$scratch/$1.install" code=0
  regtool ADMINPC set "$product_key" InstallerShare sz "$2" > /dev/null || fail "InstallerShare on ADMINPC"
  if [ "$target" = ADMINPC ]; then
    on ADMINPC env TARNHOLD_MESSAGE_ANSWER=ok "$bin/setup_driver" local < /dev/null > "$out" 2>&1 || code=$?
  else
    printf '%s\n' "$admin_password" |
      on ADMINPC env TARNHOLD_MESSAGE_ANSWER=ok "$bin/setup_driver" remote "$target" > "$out" 2>&1 || code=$?
  fi
  grep -vE '^position ' "$out" | sed 's/^/    /' | head -40
  return "$code"
}

# ---- The checks of an installed computer ------------------------------------------------------

positions() { sed -n 's/^positions //p' "$scratch/$1.install"; }
product_value() {  # computer, value: its data as regtool shows it
  regtool "$1" dump "$product_key" | sed -n "s/^  \"$2\" = REG_SZ \"\(.*\)\"$/\1/p"
}
locations_name() {  # where the console will look for the library
  local active site
  active=$(product_value ADMINPC ActiveLocation)
  site=$(product_value ADMINPC SiteLocation)
  [ "$active" = "$1" ] && [ "$site" = "\\\\$1\\VeltraVesk" ] ||
    { echo "ActiveLocation $active, SiteLocation $site" >&2; return 1; }
}
outcome_is() { grep -qxF "outcome: $2" "$scratch/$1.install"; }
share_path() { awk -F'\t' -v n="$2" 'toupper($1) == toupper(n) { print $2 }' "$(root "$1")/shares.tab"; }
kobbel_account() {
  hostctl "$1" ps | awk -F'\t' '$2 == "server" && toupper($3) == "{6D2DB469-6CA2-4088-B8A4-A84476966E65}" { print $4 }'
}
installed_files() {  # the package's, and on a target those Harwick copied
  local dir="$(root "$1")/drives/c/Program Files/Veltra Tarnhold" f
  local -a files=(oskarn Pardo.dll Brossel.exe libLumet.so libFennet.so)
  [ "$1" = ADMINPC ] ||
    files+=(common/bin/Kobbel.exe common/bin/Kobbelps.dll "$package" instmsiw.exe isscript.msi Data1.cab)
  for f in "${files[@]}"; do
    [ -f "$dir/$f" ] || { echo "no $f" >&2; return 1; }
  done
}
group_holds_administrators() {
  local missing
  missing=$(comm -23 <(members "$1" Administrators) <(members "$1" "VeskLibrary Users"))
  [ -z "$missing" ] || { echo "not in VeskLibrary Users: $missing" >&2; return 1; }
}
not_administrator() { ! members "$1" Administrators | grep -qiE '(^|\\)VeskLibUser1$'; }
six_appids() {
  local dump
  dump=$(regtool "$1" dump 'HKCR\AppID')
  [ "$(grep -c '"RunAs" = REG_SZ "VeskLibUser1"' <<< "$dump")" -eq 6 ] &&
    [ "$(grep -cE '"DllSurrogate" = REG_SZ "[^"]*Brossel\.exe"' <<< "$dump")" -eq 6 ]
}
secret_in_0600_file() {
  /usr/bin/python3 - "$(root "$1")/secrets" "$secret_key" << 'PY'
import os, stat, sys
folder, key = sys.argv[1], sys.argv[2]
name = "secret-" + key.encode("utf-16-le").hex()
found = [f for f in os.listdir(folder) if f in (name, name + "0000")]
sys.exit(0 if len(found) == 1 and stat.S_IMODE(os.stat(os.path.join(folder, found[0])).st_mode) == 0o600 else 1)
PY
}
scheduler_runs() { hostctl "$1" service query QuormScheduler | grep -q 'RUNNING'; }
no_task_left() { [ -z "$(hostctl "$1" task list)" ]; }
# A run-now connection check through the target's scheduler, from ADMINPC:
# the library share's folder written by the task, in a surrogate of the
# library account.
connection_check() {
  local c=$1 out
  out=$(printf '%s\n%s\n' "$admin_password" "$checker_password" |
    on ADMINPC "$bin/setup_conncheck" "$c" admin checker "\\\\$c\\VeltraVesk\\Checked" 2>&1) || {
    echo "$out" >&2
    return 1
  }
  hostctl "$c" ps | awk -F'\t' '$2 == "surrogate" && $4 == "VeskLibUser1"' | grep -q . ||
    { echo "no surrogate of VeskLibUser1 on $c: $(hostctl "$c" ps)" >&2; return 1; }
}
# No password of admin or alice under the roots (UTF-8 and UTF-16LE); the
# generated one only in the secrets file.
no_password_stored() {
  /usr/bin/python3 - "$admin_password" "$alice_password" "$(root ADMINPC)" "$(root TARGET1)" "$(root TARGET2)" << 'PY'
import mmap, os, sys
secrets, roots = sys.argv[1:3], sys.argv[3:]
forms = [s.encode(e) for s in secrets for e in ("utf-8", "utf-16-le")]
found = []
for root in roots:
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                continue
            try:
                with open(path, "rb") as f:
                    if os.fstat(f.fileno()).st_size == 0:
                        continue
                    with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                        if any(data.find(form) >= 0 for form in forms):
                            found.append(path)
            except (OSError, ValueError):
                continue
if found:
    print("a password is in " + ", ".join(found), file=sys.stderr)
    sys.exit(1)
PY
}
removal_leaves_it_as_it_was() {  # computer, the folder of the package it was installed from
  local c=$1 out
  out=$(on "$c" "$bin/msirun" /x "$2$package" 2>&1) || { echo "msirun /x: $out" >&2; return 1; }
  state "$c" > "$scratch/$c.after"
  diff "$scratch/$c.before" "$scratch/$c.after" >&2
}

checks_of() {  # target, the account Kobbel runs as
  local c=$1
  check "$c: the outcome reads success" outcome_is "$c" "Installation completed successfully."
  check "$c: the bar moved through more than two positions" test "$(positions "$c")" -gt 2
  check "$c: ADMINPC's ActiveLocation and SiteLocation name $c" locations_name "$c"
  check "$c: Kobbel runs as $2" test "$(kobbel_account "$c")" = "$2"
  check "$c: the files are under $install_dir" installed_files "$c"
  check "$c: the share VeltraVesk" test -n "$(share_path "$c" VeltraVesk)"
  check "$c: the share Tolvarn" test -n "$(share_path "$c" Tolvarn)"
  check "$c: VeskLibrary Users holds the Administrators' members" group_holds_administrators "$c"
  check "$c: VeskLibUser1 is no administrator" not_administrator "$c"
  check "$c: the six AppIDs run as VeskLibUser1 in Brossel.exe" six_appids "$c"
  check "$c: the secret $secret_key is in a 0600 file" secret_in_0600_file "$c"
  check "$c: the generated password is only in the secrets file" on "$c" "$bin/setup_secretscan" "$secret_key"
  check "$c: QuormScheduler runs" scheduler_runs "$c"
  check "$c: a connection check through its scheduler succeeds" connection_check "$c"
  check "$c: no task is left" no_task_left "$c"
}

# ---- The installations --------------------------------------------------------------------

step "TARGET1: nobody logged on, no Tolvarn"
start=$(date +%s)
install_onto TARGET1 VeskInstall
check "TARGET1: the wizard ends with 0" test $? -eq 0
echo "  ($(($(date +%s) - start)) s)"
check "TARGET1: the central installation's share is to be made" grep -qx 'page 134' "$scratch/TARGET1.install"
checks_of TARGET1 admin

step "TARGET2: alice logged on, Tolvarn there"
start=$(date +%s)
install_onto TARGET2 VeskInstall
check "TARGET2: the wizard ends with 0" test $? -eq 0
echo "  ($(($(date +%s) - start)) s)"
check "TARGET2: the central installation's page is skipped" bash -c "! grep -qx 'page 134' '$scratch/TARGET2.install'"
checks_of TARGET2 alice

step "No password is stored"
check "neither admin's nor alice's password is under the three roots" no_password_stored

remote_failure="Installation failed, please check the event log (on the remote machine) for error information."
step "TARGET3: the installer files lack Data1.cab"
install_onto TARGET3 VeskNoCab
check "TARGET3: the wizard ends with 2" test $? -eq 2
check "TARGET3: the outcome is the remote failure" outcome_is TARGET3 "$remote_failure"
check "TARGET3: the copy's exit code was shown" grep -q 'Task Failed to complete successfully\.2' "$scratch/TARGET3.install"
check "TARGET3: Close is disabled" grep -qx 'Close disabled' "$scratch/TARGET3.install"

step "TARGET4: Harwick.exe only copies"
install_onto TARGET4 VeskCopyOnly
check "TARGET4: the wizard ends with 2" test $? -eq 2
check "TARGET4: the outcome is the remote failure" outcome_is TARGET4 "$remote_failure"
check "TARGET4: the installer class is not registered there" \
  bash -c "! TARNHOLD_ROOT='$(root TARGET4)' '$bin/regtool' dump 'HKCR\\Kobbel.Installer' > /dev/null 2>&1"
check "TARGET4: no task is left" no_task_left TARGET4

step "ADMINPC: the local installation from InstallerPath"
start=$(date +%s)
install_onto ADMINPC VeskInstall
check "ADMINPC: the wizard ends with 0" test $? -eq 0
echo "  ($(($(date +%s) - start)) s)"
checks_of ADMINPC admin

step "The removals"
for c in TARGET1 TARGET2; do check "$c: msirun /x leaves it as it was" removal_leaves_it_as_it_was "$c" "$install_dir"; done
check "ADMINPC: msirun /x leaves it as it was" removal_leaves_it_as_it_was ADMINPC 'C:\Vesk Installer\'


if [ ${#failures[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}" >&2
  computers_logs >&2
  exit 1
fi
echo
echo "setup-remote: passed"
