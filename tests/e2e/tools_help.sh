#!/bin/bash
# Every tool a user reaches for answers --help: its usage on standard
# output, nothing on standard error, exit status 0, and nothing done (the
# data root stays empty).
# Usage: tools_help.sh BUILD_TREE
set -uo pipefail
bin="$(cd "$1" && pwd)/bin"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TARNHOLD_ROOT="$root"

failures=0
# tool, the start of its usage
while read -r tool usage; do
  out=$("$bin/$tool" --help 2> "$root.err")
  code=$?
  err=$(cat "$root.err")
  rm -f "$root.err"
  why=""
  [ "$code" -eq 0 ] || why="exit status $code"
  [ -z "$err" ] || why="$why; standard error: $err"
  case "$out" in "$usage"*) ;; *) why="$why; standard output: $(printf '%s' "$out" | head -2)" ;; esac
  [ -z "$(ls -A "$root")" ] || why="$why; the data root holds $(ls -A "$root" | tr '\n' ' ')"
  if [ -n "$why" ]; then
    echo "FAIL: $tool --help: ${why#; }" >&2
    failures=$((failures + 1))
    rm -rf "${root:?}"/*
  else
    echo "$tool --help: $(printf '%s' "$out" | head -1)"
  fi
done << 'TABLE'
lumet-run usage: lumet-run COMMAND
hsdump usage: hsdump
mcidx Usage: mcidx COMMAND
pdlc usage: pdlc -o INDEX
regtool usage: regtool [--computer NAME] dump KEY
evtlog usage: evtlog
netmsg usage: netmsg
hostd usage: hostd [--foreground]
hostctl usage: hostctl [--computer NAME] COMMAND
brossel usage: brossel --appid
wnettool usage: wnettool add
alertsend usage: alertsend
oskarn usage: oskarn
ssctl usage: ssctl
remotetask usage: remotetask [--user NAME] COMMAND
../installer/Kobbel.exe usage: Kobbel.exe
../installer/instmsiw.exe usage: instmsiw.exe
quillet NORVAL imports and exports
consoledrive usage: consoledrive SCRIPT
corrinfile usage: corrinfile FILE.tcf
TABLE
[ "$failures" -eq 0 ] || exit 1
echo "tools_help: passed"
