#!/bin/bash
# Setup's way to a target computer, as a new user would try it: SETUPPC
# shares the installer files as "VeskInstall", and remotetask runs
# Harwick.exe on TARGET1 as alice's task, which copies the six files into
# TARGET1's "C:\Program Files\Veltra Tarnhold\". Afterwards TARGET1 keeps no
# task, and alice's password is in neither computer's root. Run as root,
# TARGET1 sits in a network namespace of its own behind a veth pair, made
# here and always removed; otherwise it is 127.0.0.3 beside SETUPPC's
# 127.0.0.2.
# Usage: remote-harwick.sh BUILD_TREE
set -uo pipefail
tree="$(cd "$1" && pwd)"
bin="$tree/bin"
lib="$tree/lib"
scratch=$(mktemp -d)
chmod 755 "$scratch"
password='Alice-Secret-57!'
pids=()
ns="" va=""

cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null
  done
  [ -n "$va" ] && ip link del "$va" 2> /dev/null
  [ -n "$ns" ] && ip netns del "$ns" 2> /dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$scratch"/hostd-*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -20 "$log" >&2; }; done
  exit 1
}

port=$((20000 + $$ % 20000))
setup_addr=127.0.0.2
target_addr=127.0.0.3
run_target=()
if [ "$(id -u)" -eq 0 ] && command -v ip > /dev/null; then
  net=$(( $$ % 250 + 1 ))
  ns="thrh-$$"
  va="thrha$$"
  vb="thrhb$$"
  if ip netns add "$ns" 2> /dev/null &&
     ip link add "$va" type veth peer name "$vb" &&
     ip link set "$vb" netns "$ns" &&
     ip addr add "10.157.$net.1/30" dev "$va" && ip link set "$va" up &&
     ip netns exec "$ns" ip addr add "10.157.$net.2/30" dev "$vb" &&
     ip netns exec "$ns" ip link set "$vb" up && ip netns exec "$ns" ip link set lo up; then
    setup_addr="10.157.$net.1"
    target_addr="10.157.$net.2"
    run_target=(ip netns exec "$ns")
    echo "TARGET1 is in the network namespace $ns at $target_addr"
  else
    ip link del "$va" 2> /dev/null
    ip netns del "$ns" 2> /dev/null
    ns="" va=""
    echo "no network namespace here: TARGET1 is $target_addr"
  fi
fi

"$bin/rpccert" init-ca "$scratch/ca" > /dev/null || fail "rpccert init-ca"
hosts="SETUPPC	$setup_addr:$port
TARGET1	$target_addr:$port
"
for c in SETUPPC TARGET1; do
  mkdir -p "$scratch/$c"
  echo "$c" > "$scratch/$c/computername"
  printf '%s' "$hosts" > "$scratch/$c/hosts"
  "$bin/rpccert" issue --ca "$scratch/ca" "$c" "$scratch/$c/tls" > /dev/null || fail "rpccert issue $c"
  TARNHOLD_ROOT="$scratch/$c" "$bin/regsvr" "$lib/libFennet.so" > /dev/null || fail "regsvr Fennet on $c"
done

start() {  # computer, then the command that runs it
  local c=$1
  shift
  TARNHOLD_ROOT="$scratch/$c" "$@" "$bin/hostd" --foreground > "$scratch/hostd-$c.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do grep -q " serves at " "$scratch/hostd-$c.log" && return 0; sleep 0.2; done
  fail "hostd of $c does not serve"
}
start SETUPPC env
start TARGET1 "${run_target[@]}" env
on() { local c=$1; shift; TARNHOLD_ROOT="$scratch/$c" "$@"; }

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
