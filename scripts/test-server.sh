#!/usr/bin/env bash
# Starts or stops an update server for tests, in the background:
#   test-server.sh start <state dir> [server arguments…]
#   test-server.sh start <state dir> --plain [server arguments…]   plain HTTP, no certificates
#   test-server.sh stop <state dir>
# start builds the server if needed (build/tools), makes the test
# certificates in <state dir>/certs, starts the server on a free port of
# 127.0.0.1 and returns once it listens: the port is then in <state dir>/port,
# the server's own output in <state dir>/server.log. It prints only errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command=$1
mkdir -p "$2"
state=$(cd "$2" && pwd)
shift 2
program=$root/build/tools/tests/server/update_server

name=test-server what=server
# shellcheck source=background-program.sh
. "$root/scripts/background-program.sh"

start_server() {
    stop_program
    build_program update_server
    local security=(--plain)
    if [ "${1:-}" = --plain ]; then
        shift
    else
        "$root/scripts/test-certs.sh" "$state/certs"
        security=(--cert "$state/certs/server.pem" --key "$state/certs/server.key")
    fi
    # Our output closed: ctest waits for every process that holds it.
    "$program" "${security[@]}" --port 0 --port-file "$state/port" "$@" </dev/null >"$state/server.log" 2>&1 &
    await_port $! "$state/server.log"
}

case $command in
start) start_server "$@" ;;
stop) stop_program ;;
*)
    echo "usage: test-server.sh start|stop <state dir> [server arguments…]" >&2
    exit 2
    ;;
esac
