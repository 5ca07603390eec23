# shellcheck shell=bash
# What the scripts of the task classes' road share beside lib/scheduler.sh
# (the host daemon and the scheduler service): the library account the
# task classes run as, and the surrogates hostctl ps lists. Sourced after
# common.sh, with $bin, $tree and $TMP set.

# shellcheck source=tests/e2e/lib/scheduler.sh
source "$(dirname "${BASH_SOURCE[0]}")/scheduler.sh"
hostd_log="$TMP/hostd.log"
lib_account=VeskLibUser1
lib_password='Lib-Acct-7Qx9'
scheduler_settings='HKLM\Software\Veltra\Tarnhold\Scheduler Service'
# The task classes' AppIDs (each the class's own id).
appid_update='{1974B754-532F-11D4-87E8-00104BB79039}'
appid_update_deploy='{3E2E4965-2518-40A4-A72B-95FCE2809D03}'

sched_register_modules Pardo || fail "the modules could not be registered"

# The daemon in the scratch root, its output in $hostd_log (a start's
# environment is the daemon's and its services'); the scheduler, once the
# daemon starts it, answers ssctl.
start_hostd() {
  sched_start_hostd "$hostd_log" || fail "hostd did not start"
}
stop_hostd() { sched_stop_hostd || fail "hostd ended with $?: $(tail -3 "$hostd_log")"; }
register_scheduler() { sched_register >> "$TMP/register.log" 2>&1 || fail "oskarn Register: $(tail -3 "$TMP/register.log")"; }
scheduler_up() { sched_wait_state RUNNING 60 || fail "the scheduler did not start: $(tail -3 "$hostd_log")"; }

# The library account: a local account of the host daemon (standing for
# the Unix user nobody when this runs as root), an Administrator, stored in
# the scheduler and made the account of the library's tasks.
set_library_account() {
  local unix=() id out
  [ "$(id -u)" -eq 0 ] && unix=(--unix nobody)
  echo "$lib_password" | "$bin/hostctl" account add "$lib_account" "${unix[@]}" > /dev/null ||
    fail "hostctl account add $lib_account"
  "$bin/hostctl" group addmember Administrators "$lib_account" > /dev/null ||
    fail "$lib_account did not join Administrators"
  id=$(echo "$lib_password" | "$bin/ssctl" accounts add "$lib_account" | sed -n 's/^account //p')
  [ -n "$id" ] || fail "ssctl accounts add $lib_account gave no id"
  out=$("$bin/ssctl" set-library-account "$id" --create 2>&1) || fail "ssctl set-library-account $id --create: $out"
}

# The surrogates of an AppID that hostctl ps lists: "PID ACCOUNT UID" a line.
surrogates_of() {
  "$bin/hostctl" ps | awk -F'\t' -v appid="$1" '$2 == "surrogate" && toupper($3) == toupper(appid) { print $1, $4, $5 }'
}

# Waits until COMMAND... succeeds, at most SECONDS; false when it never did.
within() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
