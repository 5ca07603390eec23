#!/usr/bin/env bash
# One save of the library writer under strace: the ".tmp" is fsynced before
# its rename, the index directory after the rename, and the first pointer
# file before the second is opened for writing. Then a save whose third
# write meets ENOSPC fails with event 0x40000716 and leaves the library at
# its old generation, and a save killed while it writes its first pointer
# leaves one pointer damaged, the other valid and the lock free. The
# writes are traced only on the library's files.
# Usage: fsync_order.sh LIBRARYWRITER HSDUMP
set -euo pipefail
writer=${1:?writer}
hsdump=${2:?hsdump}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
lib="$dir/lib"
mkdir -p "$lib"
export ASAN_OPTIONS=detect_leaks=0
export TARNHOLD_ROOT="$dir/root"
mkdir -p "$TARNHOLD_ROOT"

"$writer" "$lib" create
"$writer" "$lib" save 1
strace -f -qq -o "$dir/trace" -e trace=openat,open,fsync,fdatasync,rename,renameat,renameat2,close \
  "$writer" "$lib" save 2

python3 - "$dir/trace" "$lib" <<'PY'
import re, sys
trace, lib = sys.argv[1], sys.argv[2]
lines = [l.split(None, 1)[1] if l[:1].isdigit() else l for l in open(trace).read().splitlines()]
opened = {}   # fd -> path, while open
events = []   # (kind, path)
for line in lines:
    m = re.match(r'(openat|open)\((?:AT_FDCWD, )?"([^"]+)", ([^,)]+).*\)\s+=\s+(\d+)', line)
    if m:
        opened[m.group(4)] = m.group(2)
        events.append(("open-write" if ("O_WRONLY" in m.group(3) or "O_RDWR" in m.group(3)) else "open", m.group(2)))
        continue
    m = re.match(r'(fsync|fdatasync)\((\d+)\)\s+=\s+0', line)
    if m:
        events.append(("fsync", opened.get(m.group(2), "?")))
        continue
    m = re.match(r'rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]+)", (?:AT_FDCWD, )?"([^"]+)".*\)\s+=\s+0', line)
    if m:
        events.append(("rename", m.group(1) + " -> " + m.group(2)))
        continue
    m = re.match(r'close\((\d+)\)', line)
    if m:
        opened.pop(m.group(1), None)

def first(kind, test, after=-1):
    for i, (k, p) in enumerate(events):
        if i > after and k == kind and test(p):
            return i
    sys.exit("fsync_order: no %s matching after event %d" % (kind, after))

index = lib + "/index"
rename = first("rename", lambda p: p.startswith(index + "/00000002.tmp -> ") and p.endswith("/00000002.db"))
tmp_sync = first("fsync", lambda p: p == index + "/00000002.tmp")
assert tmp_sync < rename, "the .tmp is fsynced before its rename"
dir_sync = first("fsync", lambda p: p.rstrip("/") == index, rename)
first_pointer = first("open-write", lambda p: p == index + "/db2.inf", rename)
pointer_sync = first("fsync", lambda p: p == index + "/db2.inf", first_pointer)
second_pointer = first("open-write", lambda p: p == index + "/db.inf", first_pointer)
assert pointer_sync < second_pointer, "the first pointer is fsynced before the second is opened"
first("fsync", lambda p: p.rstrip("/") == index, second_pointer)
print("fsync order: tmp fsync %d < rename %d < index fsync %d; db2.inf fsync %d < db.inf open %d"
      % (tmp_sync, rename, dir_sync, pointer_sync, second_pointer))
PY

# A save that meets a full disk at its third write to the library's files
# (the generation's header and body, then the first pointer). The trace is
# limited to those files: the sanitizer's own writes must not fail.
idx="$lib/index"
if strace -f -qq -o /dev/null -P "$idx/00000003.tmp" -P "$idx/db2.inf" -P "$idx/db.inf" \
    -e trace=write -e inject=write:error=ENOSPC:when=3 "$writer" "$lib" save 3 > "$dir/full.out"; then
  echo "fsync_order: the save succeeded on a full disk" >&2
  exit 1
fi
cat "$dir/full.out"
grep -q "event 0x40000716" "$dir/full.out"
"$writer" "$lib" read | tee "$dir/read.out"
grep -q "^/index/00000002.db marker 2$" "$dir/read.out"

# A save killed while it writes its first pointer (db.inf is valid, so db2.inf).
strace -f -qq -o /dev/null -P "$lib/index/db2.inf" -e trace=write -e inject=write:signal=KILL:when=1 \
  "$writer" "$lib" save 4 || true
"$hsdump" --library "$lib" | tee "$dir/dump.out"
grep -q "^db.inf: generation 2, id {.*}, valid$" "$dir/dump.out"
grep -q "^db2.inf: damaged$" "$dir/dump.out"
grep -q "^lock: free$" "$dir/dump.out"
"$writer" "$lib" read | grep -q "^/index/00000002.db marker 2$"
echo "fsync_order: passed"
