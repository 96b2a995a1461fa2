#!/usr/bin/env bash
# Starts or stops the tests' proxy (tests/server/connect_proxy.cpp) in the background:
#   test-proxy.sh start <state dir>    builds it if needed (build/tools), starts it on a free
#                                      port of 127.0.0.1 and returns once it listens: the port
#                                      is then in <state dir>/port, its tunnels in <state dir>/record
#   test-proxy.sh stop <state dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command=$1
mkdir -p "$2"
state=$(cd "$2" && pwd)
program=$root/build/tools/tests/server/connect_proxy

name=test-proxy what=proxy
# shellcheck source=background-program.sh
. "$root/scripts/background-program.sh"

case $command in
start)
    stop_program
    build_program connect_proxy
    "$program" --port-file "$state/port" --record "$state/record" </dev/null >"$state/proxy.log" 2>&1 &
    await_port $! "$state/proxy.log"
    ;;
stop) stop_program ;;
*) echo "usage: test-proxy.sh start|stop <state dir>" >&2; exit 2 ;;
esac
