#!/usr/bin/env bash
# The main job end to end: builds CorvaneOnlineSetup.exe, runs it under Wine
# in a prefix of the demo's own, and shows what it did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/build/demo

"$root/scripts/build.sh" windows CorvaneOnlineSetup | grep -vE '^\[[0-9]+/[0-9]+\]' || true
exe=$root/build/windows/CorvaneOnlineSetup.exe

mkdir -p "$demo"
echo "== starting Wine (prefix in build/demo/wine-prefix; the first start takes a few seconds)"
"$root/scripts/wine-session.sh" start "$demo"
trap '"$root/scripts/wine-session.sh" stop "$demo"' EXIT

build=$demo
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
echo "== running $(winepath -w "$exe" 2>/dev/null)"
status=0
wine "$exe" 2>/dev/null || status=$?
echo "== exit code: $status"

log=$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')\\CorvaneOnlineSetup.log
echo "== the setup log ($log):"
cat "$(winepath -u "$log" 2>/dev/null)"
