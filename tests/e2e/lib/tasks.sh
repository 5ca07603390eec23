# shellcheck shell=bash
# What the scripts of the scheduler's road share beside scripts/mainroad.sh
# (the host daemon and the scheduler service): the library account the
# task classes run as, and the surrogates hostctl ps lists. Sourced after
# common.sh, with $bin and $TMP set.

hostd_log="$TMP/hostd.log"
lib_account=VeskLibUser1
lib_password='Lib-Acct-7Qx9'
scheduler_settings='HKLM\Software\Veltra\Tarnhold\Scheduler Service'
# The task classes' AppIDs (each the class's own id).
appid_update='{1974B754-532F-11D4-87E8-00104BB79039}'
appid_update_deploy='{3E2E4965-2518-40A4-A72B-95FCE2809D03}'

register_task_modules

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
  if out=$("$bin/ssctl" set-library-account "$id" --create 2>&1); then
    return 0
  fi
  # A scheduler that cannot log the account on yet answers E_NOTIMPL; the
  # task library is then registered for the account as the scheduler
  # would register it.
  grep -q '0x80004001' <<< "$out" || fail "ssctl set-library-account $id --create: $out"
  echo "$lib_password" | "$bin/task_account" "$lib_account" > /dev/null || fail "task_account $lib_account"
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
