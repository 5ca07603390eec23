#!/bin/bash
# A library Lib updated from nothing yet, with a directory parent P built
# from the end-to-end scripts' bundled files, in the data root that
# TARNHOLD_ROOT names (the engine and the alert senders registered there).
# Usage: make_library.sh BUILD_TREE DIRECTORY
set -euo pipefail
tree=$(cd "$1" && pwd)
bin="$tree/bin"
data="$(cd "$(dirname "$0")/../../../tests/e2e" && pwd)/data"
P="$2/srv/P"
Lib="$2/Lib"
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=scripts/mainroad.sh
source "$(dirname "$0")/../../../scripts/mainroad.sh"
register_modules
make_parent v1 > /dev/null
"$bin/lumet-run" create "$Lib" > /dev/null
"$bin/lumet-run" set-parent "$Lib" primary "$P" > /dev/null
"$bin/lumet-run" subscribe "$Lib" "$pkg" > /dev/null
