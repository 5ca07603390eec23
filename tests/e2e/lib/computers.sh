# shellcheck shell=bash
# Computers of one network for the end-to-end scripts, each with its data
# root under a scratch directory, its certificate of one CA, one hosts table
# and its own host daemon. Run as root where `ip` works, every computer but
# the first sits in a network namespace of its own on one bridge, all made
# here and always removed by computers_cleanup; otherwise they are
# 127.0.0.2 and up. Sourced with $bin (the build tree's bin) set; each
# function returns non-zero and says why on standard error when it cannot
# do its part.

computers_scratch=
computers_names=()
computers_pids=()
computers_bridge=
computers_links=()
computers_namespaces=()
declare -A computers_netns

# computers_make SCRATCH NAME...: the computers, their roots in SCRATCH/NAME.
computers_make() {
  computers_scratch=$1
  shift
  computers_names=("$@")
  local port=$((20000 + $$ % 20000)) hosts="" i=0 name net address
  local -a addresses=()
  net=$(($$ % 250 + 1))
  if [ "$(id -u)" -eq 0 ] && command -v ip > /dev/null && computers_network "$net" "$@"; then
    for name in "$@"; do
      addresses+=("10.158.$net.$((i + 1))")
      i=$((i + 1))
    done
    echo "the computers after $1 are in network namespaces of their own on 10.158.$net.0/24"
  else
    for name in "$@"; do
      addresses+=("127.0.0.$((i + 2))")
      i=$((i + 1))
    done
    echo "no network namespaces here: the computers are on 127.0.0.2 and up"
  fi
  i=0
  for name in "$@"; do
    hosts+="$name	${addresses[$i]}:$port
"
    i=$((i + 1))
  done
  "$bin/rpccert" init-ca "$computers_scratch/ca" > /dev/null || { echo "rpccert init-ca failed" >&2; return 1; }
  for name in "$@"; do
    mkdir -p "$computers_scratch/$name"
    echo "$name" > "$computers_scratch/$name/computername"
    printf '%s' "$hosts" > "$computers_scratch/$name/hosts"
    "$bin/rpccert" issue --ca "$computers_scratch/ca" "$name" "$computers_scratch/$name/tls" > /dev/null ||
      { echo "rpccert issue $name failed" >&2; return 1; }
  done
}

# The bridge and a namespace behind a veth pair for each computer after
# the first; false (with nothing left) when the machine does not allow it.
computers_network() {
  local net=$1 first=$2 i=1 name ns a b
  shift 2
  computers_bridge="thbr$$"
  ip link add "$computers_bridge" type bridge 2> /dev/null || { computers_bridge=""; return 1; }
  ip addr add "10.158.$net.1/24" dev "$computers_bridge" && ip link set "$computers_bridge" up || {
    computers_cleanup_network
    return 1
  }
  for name in "$@"; do
    i=$((i + 1))
    ns="th-$$-$name"
    a="tha$$n$i"
    b="thb$$n$i"
    if ! ip netns add "$ns" 2> /dev/null; then
      computers_cleanup_network
      return 1
    fi
    computers_namespaces+=("$ns")
    if ! { ip link add "$a" type veth peer name "$b" && computers_links+=("$a") &&
           ip link set "$a" master "$computers_bridge" && ip link set "$a" up &&
           ip link set "$b" netns "$ns" &&
           ip netns exec "$ns" ip addr add "10.158.$net.$i/24" dev "$b" &&
           ip netns exec "$ns" ip link set "$b" up && ip netns exec "$ns" ip link set lo up; }; then
      computers_cleanup_network
      return 1
    fi
    computers_netns[$name]=$ns
  done
  : "$first"
  return 0
}

computers_cleanup_network() {
  local link ns
  for link in "${computers_links[@]}"; do ip link del "$link" 2> /dev/null; done
  for ns in "${computers_namespaces[@]}"; do ip netns del "$ns" 2> /dev/null; done
  [ -n "$computers_bridge" ] && ip link del "$computers_bridge" 2> /dev/null
  computers_links=()
  computers_namespaces=()
  computers_bridge=""
  computers_netns=()
}

# computers_root NAME: the computer's data root.
computers_root() { echo "$computers_scratch/$1"; }

# on NAME COMMAND...: a command of that computer (its root, its namespace).
on() {
  local name=$1
  shift
  local ns=${computers_netns[$name]:-}
  if [ -n "$ns" ]; then
    TARNHOLD_ROOT="$computers_scratch/$name" ip netns exec "$ns" "$@"
  else
    TARNHOLD_ROOT="$computers_scratch/$name" "$@"
  fi
}

# computers_exec NAME COMMAND...: becomes the command of that computer,
# so that a command started in the background has the pid $! gives.
computers_exec() {
  local name=$1
  shift
  local ns=${computers_netns[$name]:-}
  export TARNHOLD_ROOT="$computers_scratch/$name"
  if [ -n "$ns" ]; then
    exec ip netns exec "$ns" "$@"
  fi
  exec "$@"
}

# computers_start NAME: the computer's host daemon, its output in
# SCRATCH/hostd-NAME.log; waits until it serves.
computers_start() {
  local name=$1 log="$computers_scratch/hostd-$1.log" i
  computers_exec "$name" "$bin/hostd" --foreground < /dev/null > "$log" 2>&1 &
  computers_pids+=($!)
  for ((i = 0; i < 600; i++)); do
    grep -qF " serves at " "$log" 2> /dev/null && return 0
    kill -0 "$!" 2> /dev/null || break
    sleep 0.1
  done
  echo "hostd of $name does not serve: $(tail -3 "$log" 2> /dev/null)" >&2
  return 1
}

# computers_logs: the end of each daemon's log, for a failure's report.
computers_logs() {
  local log
  for log in "$computers_scratch"/hostd-*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }
  done
}

# computers_cleanup: the daemons stopped by pid (killed after 10 s), the
# network removed. For an EXIT trap.
computers_cleanup() {
  local pid i
  for pid in "${computers_pids[@]}"; do kill -TERM "$pid" 2> /dev/null; done
  for pid in "${computers_pids[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null
  done
  computers_pids=()
  computers_cleanup_network
}
