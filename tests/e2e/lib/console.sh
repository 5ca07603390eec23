# shellcheck shell=bash
# What the console's end-to-end scripts share: the library modules and the
# console registered, this computer named LIBSRV with the share Lib, the
# parent P with packages A and B, the library Lib subscribed to A and
# updated, the host daemon and the scheduler with the library account, a
# console file that opens \\LIBSRV\Lib, and the console driven off screen.
# Sourced after common.sh and lib/tasks.sh, with $bin, $tree, $data and
# $TMP set.

P="$TMP/srv/P"
Lib="$TMP/Lib"
computer=LIBSRV
lib_unc="\\\\$computer\\Lib"
pkgB='{E1000002-0000-4000-8000-000000000002}'
console_file="$TMP/lib.tcf"

sched_register_modules Corrin || fail "the console module could not be registered"
printf '%s\n' "$computer" > "$TARNHOLD_ROOT/computername"
printf 'Lib\t%s\n' "$Lib" > "$TARNHOLD_ROOT/shares.tab"

# P with the bundled packages A (as at v2) and B (parent-ab.pdl), the plug-in as
# A's vdeploy.dll.
make_parent_ab() {
  mkdir -p "$P"
  cp -r "$data/v2/pkgA" "$data/ab/pkgB" "$P/"
  cp "$tree/lib/vdeploy.dll" "$P/pkgA/vdeploy.dll"
  import_definition "$data/parent-ab.pdl"
}

# Lib made, P its primary parent, subscribed to A and updated; when this
# runs as root the library account's Unix user (nobody) owns it, as the
# library's account does, so that the tasks it runs may write there.
make_library() {
  make_parent_ab > /dev/null
  "$bin/lumet-run" create "$Lib" > /dev/null || fail "lumet-run create"
  "$bin/lumet-run" set-parent "$Lib" primary "$P" > /dev/null || fail "lumet-run set-parent"
  "$bin/lumet-run" subscribe "$Lib" "$pkg" > /dev/null || fail "lumet-run subscribe"
  run_lumet "$TMP/update.out" 0 update "$Lib"
  if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$TMP"
    chown -R nobody "$Lib"
  fi
}

# The host daemon serving, the scheduler registered and running, and the
# library account set.
start_services() {
  start_hostd
  register_scheduler
  set_library_account
}

# drive NAME: the console driven by the steps on standard input, its output
# in $TMP/NAME.out and shown; fails when a step failed. consoledrive bounds
# each step itself (120 s); the whole run is bounded here as well.
drive_bound=240
drive() {
  local out="$TMP/$1.out" rc=0
  QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$here/../../console/tests/lsan.supp" \
    timeout -k 5 "$drive_bound" "$bin/consoledrive" - > "$out" 2> "$out.err" || rc=$?
  cat "$out"
  [ "$rc" -ne 124 ] || fail "the console run $1 did not end within $drive_bound s: $(tail -3 "$out")"
  [ "$rc" -eq 0 ] || fail "the console run $1 ended with $rc: $(grep '^error ' "$out") $(tail -3 "$out.err")"
}

# saw NAME LINE: the console run NAME printed LINE (a whole line).
saw() { grep -qxF -- "$2" "$TMP/$1.out"; }

# package_flags FILE PACKAGE: the flags (key 11) of the package's node in
# an hsdump of a generation: the first after the package's class id, before
# the next package's; nothing when the node has none (flags 0x02 then).
package_flags() {
  awk -v id="class id $2" 'index($0, id) { in_package = 1; next }
    in_package && /class id \{E1/ { exit }
    in_package && /key 11: U08/ { print $NF; exit }' "$1"
}

# generation_number FILE: the generation that db.inf names in a saved
# hsdump --library output.
generation_number() { sed -n 's/^db\.inf: generation \([0-9]*\),.*/\1/p' "$1"; }
