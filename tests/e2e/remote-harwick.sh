#!/bin/bash
# Setup's way to a target computer, as a new user would try it: SETUPPC
# shares the installer files as "VeskInstall", and remotetask runs
# Harwick.exe on TARGET1 as alice's task, which copies the six files into
# TARGET1's "C:\Program Files\Veltra Tarnhold\". Afterwards TARGET1 keeps no
# task, and alice's password is in neither computer's root. The computers
# are those of lib/computers.sh: run as root, TARGET1 sits in a network
# namespace of its own; otherwise it is 127.0.0.3 beside SETUPPC's
# 127.0.0.2.
# Usage: remote-harwick.sh BUILD_TREE
set -uo pipefail
tree="$(cd "$1" && pwd)"
bin="$tree/bin"
lib="$tree/lib"
scratch=$(mktemp -d)
chmod 755 "$scratch"
password='Alice-Secret-57!'
# shellcheck source=tests/e2e/lib/computers.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/computers.sh"

cleanup() {
  computers_cleanup
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  computers_logs >&2
  exit 1
}

computers_make "$scratch" SETUPPC TARGET1 || fail "the computers could not be made"
for c in SETUPPC TARGET1; do
  on "$c" "$bin/regsvr" "$lib/libFennet.so" > /dev/null || fail "regsvr Fennet on $c"
done
computers_start SETUPPC || fail "hostd of SETUPPC"
computers_start TARGET1 || fail "hostd of TARGET1"

# TARGET1: the administrator alice.
printf '%s\n' "$password" | on TARGET1 "$bin/hostctl" account add alice > /dev/null || fail "account add alice"
on TARGET1 "$bin/hostctl" group addmember Administrators alice > /dev/null || fail "alice an administrator"

# SETUPPC shares the installer files; TARGET1 reaches them through its
# mount-point table, as file sharing between the two would.
share="$scratch/VeskInstall"
mkdir -p "$share"
cp "$tree/installer/Harwick.exe" "$share/Harwick.exe"
chmod 755 "$share/Harwick.exe"
ln -s "$lib" "$scratch/lib"  # where the copy finds the layers beside it
for f in Kobbel.exe Kobbelps.dll "Veltra Vesk Library.msi" instmsiw.exe isscript.msi Data1.cab; do
  printf 'fixture %s\n' "$f" > "$share/$f"
done
printf 'VeskInstall\t%s\n' "$share" >> "$scratch/SETUPPC/shares.tab"
printf 'SETUPPC\\VeskInstall\t%s\n' "$share" >> "$scratch/TARGET1/mounts.tab"

# From SETUPPC, as setup does.
out=$(printf '%s\n' "$password" | on SETUPPC "$bin/remotetask" --user alice exec TARGET1 VeskLInstallerTask \
  --application Harwick.exe \
  --parameters '\\SETUPPC\VeskInstall\;C:\Program Files\Veltra Tarnhold\;copy' \
  --directory '\\SETUPPC\VeskInstall\' 2>&1) || fail "remotetask exec: $out"
echo "$out"

dest="$scratch/TARGET1/drives/c/Program Files/Veltra Tarnhold"
for f in common/bin/Kobbel.exe common/bin/Kobbelps.dll "Veltra Vesk Library.msi" instmsiw.exe isscript.msi Data1.cab; do
  [ "$(cat "$dest/$f" 2> /dev/null)" = "fixture $(basename "$f")" ] || fail "$f is not in C:\\Program Files\\Veltra Tarnhold\\"
done
echo "the six files are in TARGET1's C:\\Program Files\\Veltra Tarnhold\\"

tasks=$(on TARGET1 "$bin/hostctl" task list) || fail "hostctl task list"
[ -z "$tasks" ] || fail "TARGET1 keeps tasks: $tasks"
echo "TARGET1 keeps no task"

/usr/bin/python3 - "$password" "$scratch/SETUPPC" "$scratch/TARGET1" << 'PY' || fail "the password is stored"
import os, sys
secret = sys.argv[1]
forms = [secret.encode("utf-8"), secret.encode("utf-16-le")]
found = []
for root in sys.argv[2:]:
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            try:
                data = open(path, "rb").read()
            except OSError:
                continue
            if any(f in data for f in forms):
                found.append(path)
if found:
    print("the password is in " + ", ".join(found), file=sys.stderr)
    sys.exit(1)
PY
echo "alice's password is in neither root"
echo "remote-harwick: passed"
