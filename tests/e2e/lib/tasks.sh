# shellcheck shell=bash
# What the scripts of the scheduler's road share: this computer's host
# daemon in the scratch root, the scheduler service under it, the library
# account the task classes run as, and the surrogates hostctl ps lists.
# Sourced after common.sh, with $bin and $TMP set.

lib_account=VeskLibUser1
lib_password='Lib-Acct-7Qx9'
settings='HKLM\Software\Veltra\Tarnhold'
scheduler_settings='HKLM\Software\Veltra\Tarnhold\Scheduler Service'
# The task classes' AppIDs (each the class's own id).
appid_update='{1974B754-532F-11D4-87E8-00104BB79039}'
appid_update_deploy='{3E2E4965-2518-40A4-A72B-95FCE2809D03}'

# The rest of the task road's modules, beside the three common.sh registers.
for module in Fennet Pardo; do "$bin/regsvr" "$tree/lib/lib$module.so" > /dev/null; done

# The host daemon, its output in $TMP/hostd.log; the environment given to
# this function (NAME=value...) is its own and that of the services it
# starts.
hostd_pid=
start_hostd() {
  env "$@" "$bin/hostd" --foreground >> "$TMP/hostd.log" 2>&1 &
  hostd_pid=$!
  echo "$hostd_pid" > "$TMP/hostd.pid"
  local i
  for ((i = 0; i < 300; i++)); do
    [ -S "$TARNHOLD_ROOT/run/hostd.sock" ] && "$bin/hostctl" ps > /dev/null 2>&1 && return 0
    kill -0 "$hostd_pid" 2> /dev/null || fail "hostd ended at its start: $(tail -3 "$TMP/hostd.log")"
    sleep 0.1
  done
  fail "hostd did not serve within 30 s: $(tail -3 "$TMP/hostd.log")"
}
# SIGTERM, and its end: it stops the services and surrogates it started.
stop_hostd() {
  [ -n "$hostd_pid" ] || return 0
  kill -TERM "$hostd_pid" 2> /dev/null || true
  wait "$hostd_pid" || fail "hostd ended with $? at its stop: $(tail -3 "$TMP/hostd.log")"
  hostd_pid=
  rm -f "$TMP/hostd.pid"
}

# The daemon ended on the way out, whatever state the script is in.
quit_hostd() {
  [ -n "$hostd_pid" ] || return 0
  kill -TERM "$hostd_pid" 2> /dev/null || true
  wait "$hostd_pid" 2> /dev/null || true
}

# ssctl ARGUMENTS... until the service answers (at most 30 s); its output
# on standard output.
ssctl_when_up() {
  local i
  for ((i = 0; i < 150; i++)); do
    "$bin/ssctl" "$@" 2> "$TMP/ssctl.err" && return 0
    sleep 0.2
  done
  fail "the scheduler did not answer ssctl $*: $(cat "$TMP/ssctl.err")"
}

# The scheduler registered as a service of the host daemon and started.
register_scheduler() {
  "$bin/oskarn" Register > "$TMP/oskarn-register.out" 2>&1 ||
    fail "oskarn Register: $(cat "$TMP/oskarn-register.out")"
  ssctl_when_up jobs > /dev/null
}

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
