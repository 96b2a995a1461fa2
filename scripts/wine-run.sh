#!/usr/bin/env bash
# Runs a Windows program of a build under Wine in that build's session:
#   wine-run.sh <build folder> <program> [arguments…]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
exec wine "$@"
