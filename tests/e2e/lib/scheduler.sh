# The scheduler service under a host daemon, for the end-to-end scripts:
# the modules a computer needs, hostd started and stopped by pid, oskarn
# registered as the service QuormScheduler, and readers of what hostctl
# says of it. Sourced with $bin (the build tree's bin) and $tree (the build
# tree) set and TARNHOLD_ROOT exported; each function returns non-zero and
# says why on standard error when it cannot do its part.

sched_service=QuormScheduler
sched_hostd_pid=

# sched_register_modules [MODULE...]: the proxy/stub module, the alert
# senders, the message table and the stand-in task class (a class of a DLL
# surrogate), and the modules named, registered in TARNHOLD_ROOT.
sched_register_modules() {
  local module
  for module in Fennet Alderon Pellow SSStandIn "$@"; do
    "$bin/regsvr" "$tree/lib/lib$module.so" > /dev/null || {
      echo "regsvr of $module failed" >&2
      return 1
    }
  done
}

# sched_start_hostd LOG: hostd --foreground for TARNHOLD_ROOT, its output
# (and that of the services it starts) in LOG; waits until it serves.
sched_start_hostd() {
  local log=$1 i
  "$bin/hostd" --foreground < /dev/null > "$log" 2>&1 &
  sched_hostd_pid=$!
  for ((i = 0; i < 600; i++)); do
    grep -qF " serves at " "$log" 2> /dev/null && return 0
    kill -0 "$sched_hostd_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "hostd did not serve: $(tail -3 "$log" 2> /dev/null)" >&2
  return 1
}

# sched_stop_hostd: SIGTERM to the daemon, which stops its services first;
# returns its exit status (1 when it had to be killed after 90 s).
sched_stop_hostd() {
  local pid=$sched_hostd_pid i status=0
  [ -n "$pid" ] || return 0
  sched_hostd_pid=
  kill -TERM "$pid" 2> /dev/null || true
  for ((i = 0; i < 900; i++)); do
    kill -0 "$pid" 2> /dev/null || {
      wait "$pid" || status=$?
      return "$status"
    }
    sleep 0.1
  done
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  return 1
}

# sched_kill_hostd: for an EXIT trap; the daemon and its services end.
sched_kill_hostd() { sched_stop_hostd > /dev/null 2>&1 || true; }

# sched_state [NAME]: the state word hostctl gives the service (RUNNING,
# STOPPED, ...), nothing when there is no such service.
sched_state() {
  "$bin/hostctl" service query "${1:-$sched_service}" 2> /dev/null | sed -n "s/^${1:-$sched_service}: \([A-Z_]*\).*/\1/p"
}

# sched_wait_state STATE [SECONDS] [NAME]: waits until the service is in
# the state (default 60 s).
sched_wait_state() {
  local want=$1 seconds=${2:-60} name=${3:-$sched_service} i
  for ((i = 0; i < seconds * 10; i++)); do
    [ "$(sched_state "$name")" = "$want" ] && return 0
    sleep 0.1
  done
  echo "$name is $(sched_state "$name") after $seconds s, not $want" >&2
  return 1
}

# sched_service_pid [NAME]: the pid of the running service, as hostctl ps
# lists it.
sched_service_pid() {
  "$bin/hostctl" ps | awk -F'\t' -v name="${1:-$sched_service}" '$2 == "service" && $3 == name { print $1; exit }'
}

# sched_register: oskarn Register (the class, then the service, started)
# and waits until the service runs.
sched_register() {
  "$bin/oskarn" Register || {
    echo "oskarn Register exited with $?" >&2
    return 1
  }
  sched_wait_state RUNNING 60
}

# sched_endpoint: the endpoint of the running service, for ssctl
# --endpoint, which reaches it without activation (so that a call never
# starts a service that was meant to stay stopped).
sched_endpoint() {
  local pid
  pid=$(sched_service_pid) && [ -n "$pid" ] && echo "unix:$TARNHOLD_ROOT/run/p$pid"
}

# sched_store: the service's job store.
sched_store() { echo "$TARNHOLD_ROOT/scheduler/SSData.idx"; }
