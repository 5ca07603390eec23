#!/bin/bash
# The fault table: P served by faultserver.py, one fault per row, each row
# against a fresh library Lib whose secondary parent is the directory S (a
# copy of P). Each row checks the faulty run's records and files, then that
# the next healthy run converges on P.
# Usage: faults.sh BUILD_TREE   (KEEP=1 keeps the scratch directory)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$here/data"
# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"

P="$TMP/srv/P"
S="$TMP/srv/S"
script="$TMP/faults.txt"
settings='HKLM\Software\Veltra\Tarnhold'

make_parent v1
cp -r "$P" "$S"
/usr/bin/python3 "$here/faultserver.py" "$P" "$script" "$TMP/port" "$TMP/requests.log" &
echo $! > "$TMP/faultserver.pid"
for _ in $(seq 1 100); do [ -s "$TMP/port" ] && break; sleep 0.1; done
[ -s "$TMP/port" ] || fail "the fault server did not start"
url="http://127.0.0.1:$(cat "$TMP/port")/"
"$bin/regtool" set "$settings" HttpTimeout dword 2
# The bound of a body its reader gives no size: 1 MiB here, so that an
# endless generation file is cut soon.
meta=1048576
"$bin/regtool" set "$settings" HttpMaxMetaBytes dword $meta
generation=$(current "$P")
package_bytes=$(du -sb "$P/pkgA" | cut -f1)

# The largest size of Lib while a command runs, sampled every 50 ms, in
# $TMP/du-max.
watch_size() {
  local max=0 now
  while [ -e "$TMP/watching" ]; do
    # du fails for a file the update removes while du reads the folder:
    # that sample is lost, not the watch (errexit holds in this subshell).
    now=$(du -sb "$Lib" 2> /dev/null | cut -f1) || true
    [ -n "$now" ] && ((now > max)) && max=$now
    sleep 0.05
  done
  echo "$max" > "$TMP/du-max"
}

# The rows: name, path, fault, what the faulty run must show.
#   secondary   the secondary parent was used, or 0x40000d0a
#   copyfail    0x80000d3d for the file, the file not in Lib, the others copied
#   checksum    0x40000d16 for the file, the file not in Lib
#   denied      0x40000d15 and the secondary parent
#   bounded     the run ends within the bound and mcid.lok is free after it
#   cut         as copyfail, and every transfer of the file ended within its
#               deadline ("HttpTimeout" and its size at 64 KiB/s, with slack
#               for a loaded machine)
# Every row: Lib never grew by more than P's package files, what the
# faulty file may hold (its size, or the 1 MiB bound for a generation) and
# a little, and no partial copy or cache is left.
rows=(
  "gen-truncated $generation truncate secondary"
  "gen-flipped $generation flip secondary"
  "pkg-truncated /pkgA/data.bin truncate copyfail"
  "pkg-flipped /pkgA/data.bin flip checksum"
  "pkg-short-length /pkgA/data.bin length checksum"
  "index-403 /index/db.inf 403 denied"
  "file-429 /pkgA/readme.txt 429 copyfail"
  "file-500 /pkgA/readme.txt 500 copyfail"
  "file-stall /pkgA/readme.txt stall bounded"
  "file-silent /pkgA/readme.txt silent bounded"
  "gen-endless $generation endless secondary"
  "gen-headdrip $generation headdrip secondary"
  "pkg-endless /pkgA/data.bin endless cut"
  "pkg-flood /pkgA/data.bin flood cut"
  "pkg-drip /pkgA/data.bin drip cut"
  "pkg-headdrip /pkgA/data.bin headdrip cut"
)
results=()
for row in "${rows[@]}"; do
  read -r name path fault expect <<< "$row"
  step "$name: $fault on $path"
  Lib="$TMP/lib-$name"
  "$bin/lumet-run" create "$Lib"
  "$bin/lumet-run" set-parent "$Lib" primary "$url"
  "$bin/lumet-run" set-parent "$Lib" secondary "$S"
  "$bin/lumet-run" subscribe "$Lib" "$pkg"
  before=$(current "$Lib")
  # With the secondary, a faulty primary file would be fetched from S: the
  # copy rows test the primary's own copy, so S is taken away for them.
  case $expect in copyfail | checksum | bounded | cut) "$bin/lumet-run" set-parent "$Lib" secondary "$TMP/srv/none" ;; esac
  # The subscription read P's generation into the cache, which the update
  # would take again for the unchanged identity: the faulty generation must
  # be fetched.
  case $expect in secondary) rm -f "$Lib/index/cache1.dat" ;; esac
  printf '%s %s\n' "$path" "$fault" > "$script"
  mark_events
  log_mark=$(wc -l < "$TMP/requests.log" 2> /dev/null || echo 0)
  size_before=$(du -sb "$Lib" | cut -f1)
  touch "$TMP/watching"
  watch_size &
  watcher=$!
  started=$SECONDS
  timeout 120 "$bin/lumet-run" update "$Lib" > "$TMP/$name.txt" 2>&1 || true
  took=$((SECONDS - started))
  rm -f "$TMP/watching"
  wait "$watcher"
  new_events > "$TMP/$name.events"
  outcome=ok
  why=()
  bad() { outcome=FAIL; why+=("$*"); }
  file=$(basename "$path")
  case $expect in
    secondary)
      "$bin/hsdump" "$Lib$before" > /dev/null 2>&1 || bad "the previous generation does not load"
      grep -q 'secondary parent has been accessed\|Parent could not be accessed' "$TMP/$name.events" ||
        bad "neither the secondary parent nor 0x40000d0a"
      ;;
    copyfail)
      grep -qF "Could not copy file \"$path\"" "$TMP/$name.events" || bad "no 0x80000d3d for $path"
      [ -e "$Lib$path" ] && cmp -s "$P$path" "$Lib$path" && bad "$path is in Lib"
      for f in "$P"/pkgA/*; do
        [ "/pkgA/$(basename "$f")" = "$path" ] || cmp -s "$f" "$Lib/pkgA/$(basename "$f")" ||
          bad "$(basename "$f") was not copied"
      done
      ;;
    checksum)
      grep -qF "Checksum error in file" "$TMP/$name.events" || bad "no 0x40000d16"
      [ -e "$Lib$path" ] && bad "$path is in Lib"
      ;;
    denied)
      grep -q 'Access to primary parent denied' "$TMP/$name.events" || bad "no 0x40000d15"
      grep -q 'secondary parent has been accessed' "$TMP/$name.events" || bad "the secondary parent was not used"
      ;;
    bounded)
      [ "$took" -lt 60 ] || bad "the run took ${took}s"
      ;;
    cut)
      grep -qF "Could not copy file \"$path\"" "$TMP/$name.events" || bad "no 0x80000d3d for $path"
      [ -e "$Lib$path" ] && bad "$path is in Lib"
      deadline=$((2 + $(stat -c %s "$P$path") / 65536 + 4))
      held=$(tail -n +$((log_mark + 1)) "$TMP/requests.log" | awk -v p="$path" '$1 == "held" && $2 == p { print $4 }')
      [ -n "$held" ] || bad "no transfer of $path ended"
      for seconds in $held; do
        awk -v s="$seconds" -v d="$deadline" 'BEGIN { exit !(s <= d) }' || bad "a transfer of $path took ${seconds}s"
      done
      ;;
  esac
  # What Lib held at most (P's package files, and what the faulty file may
  # hold), and what is left of partial copies.
  case $path in /index/*) may=$meta ;; *) may=$(stat -c %s "$P$path") ;; esac
  grown=$(($(cat "$TMP/du-max") - size_before))
  ((grown <= package_bytes + may + 262144)) || bad "Lib grew by $grown bytes"
  find "$Lib" -name '*.~copy~' | grep -q . && bad "a partial copy is left"
  case $expect in secondary) [ -e "$Lib/index/cache1.dat" ] && bad "the parent's cache copy is left" ;; esac
  # The next healthy run converges, and takes mcid.lok at once.
  : > "$script"
  "$bin/lumet-run" set-parent "$Lib" secondary "$S"
  mark_events
  timeout 120 "$bin/lumet-run" update "$Lib" > "$TMP/$name-next.txt" 2>&1 || true
  new_events > "$TMP/$name-next.events"
  # What the fault left is repaired with warnings, never an error.
  tail -1 "$TMP/$name-next.txt" | grep -qxE '0x00000000( with warnings)?' ||
    bad "the healthy run returned $(tail -1 "$TMP/$name-next.txt")"
  grep -qi 'library is not accessible' "$TMP/$name-next.events" && bad "mcid.lok was held"
  diff -r "$P/pkgA" "$Lib/pkgA" > /dev/null 2>&1 || bad "the healthy run did not converge on P"
  results+=("$(printf '%-18s %-9s %-4s %3ss  %s' "$name" "$fault" "$outcome" "$took" "${why[*]:-}")")
  [ "$outcome" = ok ] || fail_later "$name: ${why[*]}"
done

step "the table"
printf '%s\n' "${results[@]}"
finish faults
