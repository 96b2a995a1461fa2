#!/usr/bin/env bash
# Starts or stops an update server for tests, in the background:
#   test-server.sh start <state dir> [server arguments…]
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
server=$root/build/tools/tests/server/update_server

# Alive and really our server: a stale pid file must not make us signal an
# unrelated process, and an exited server that nobody reaped yet is gone. A
# server whose program was rebuilt since it started still counts.
server_running() {
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    [ "${exe% (deleted)}" = "$server" ]
}

stop_server() {
    [ -f "$state/pid" ] || return 0
    local pid
    pid=$(cat "$state/pid")
    if server_running "$pid"; then
        kill -TERM "$pid"
        for _ in $(seq 100); do
            server_running "$pid" || break
            sleep 0.05
        done
        if server_running "$pid"; then
            echo "test-server: the server in $state did not stop on SIGTERM; killing it" >&2
            kill -KILL "$pid"
        fi
    fi
    rm -f "$state/pid" "$state/port"
}

build_server() {
    mkdir -p "$root/build"
    # The fixtures of several builds may want the server at the same time.
    if ! flock "$root/build/tools.lock" "$root/scripts/build.sh" tools update_server >"$state/build.log" 2>&1; then
        cat "$state/build.log" >&2
        return 1
    fi
}

start_server() {
    stop_server
    build_server
    "$root/scripts/test-certs.sh" "$state/certs"
    # Our output closed: ctest waits for every process that holds it.
    "$server" --cert "$state/certs/server.pem" --key "$state/certs/server.key" \
        --port 0 --port-file "$state/port" "$@" </dev/null >"$state/server.log" 2>&1 &
    local pid=$!
    echo "$pid" > "$state/pid"
    for _ in $(seq 200); do
        [ -f "$state/port" ] && return 0
        server_running "$pid" || break
        sleep 0.05
    done
    echo "test-server: the server did not start; its output:" >&2
    cat "$state/server.log" >&2
    stop_server
    return 1
}

case $command in
start) start_server "$@" ;;
stop) stop_server ;;
*)
    echo "usage: test-server.sh start|stop <state dir> [server arguments…]" >&2
    exit 2
    ;;
esac
