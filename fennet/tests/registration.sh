#!/bin/sh
# regsvr MODULE writes HKCR\Interface\{IID} for every interface the module
# carries; regtool shows IoutStream's key; regsvr -u takes them away again.
#   registration.sh REGSVR REGTOOL MODULE
set -eu
regsvr=$1
regtool=$2
module=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TARNHOLD_ROOT="$root"
key='HKCR\Interface\{9C67C5C2-A2E2-4EAA-9E4C-6C3BD72EE267}'
# Named as a path relative to where regsvr runs: the key holds the absolute one.
(cd "$(dirname "$module")" && "$regsvr" "./$(basename "$module")")
shown=$("$regtool" dump "$key")
echo "$shown"
for want in '"IoutStream"' 'ProxyStubClsid32' '{FC535D43-80AD-4F29-B68F-581FC14C6ED3}' 'NumMethods' '"15"'; do
  echo "$shown" | grep -qF "$want" || { echo "missing: $want"; exit 1; }
done
server=$("$regtool" dump 'HKCR\CLSID\{FC535D43-80AD-4F29-B68F-581FC14C6ED3}\InprocServer32')
echo "$server"
echo "$server" | grep -qF "\"$module\"" || { echo "InprocServer32 does not name $module"; exit 1; }
"$regsvr" -u "$module"
if "$regtool" dump "$key" > /dev/null 2>&1; then
  echo "the key is still there after regsvr -u"
  exit 1
fi
