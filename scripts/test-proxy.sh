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
proxy=$root/build/tools/tests/server/connect_proxy

# Alive and really our proxy: a stale pid file must not make us signal another process.
proxy_running() {
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    [ "${exe% (deleted)}" = "$proxy" ]
}

stop_proxy() {
    [ -f "$state/pid" ] || return 0
    local pid
    pid=$(cat "$state/pid")
    if proxy_running "$pid"; then
        kill -TERM "$pid"
        for _ in $(seq 100); do
            proxy_running "$pid" || break
            sleep 0.05
        done
    fi
    rm -f "$state/pid" "$state/port"
}

case $command in
start)
    stop_proxy
    if ! flock "$root/build/tools.lock" "$root/scripts/build.sh" tools connect_proxy >"$state/build.log" 2>&1; then
        cat "$state/build.log" >&2
        exit 1
    fi
    "$proxy" --port-file "$state/port" --record "$state/record" </dev/null >"$state/proxy.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 200); do
        [ -f "$state/port" ] && exit 0
        proxy_running "$(cat "$state/pid")" || break
        sleep 0.05
    done
    echo "test-proxy: the proxy did not start; its output:" >&2
    cat "$state/proxy.log" >&2
    exit 1
    ;;
stop) stop_proxy ;;
*) echo "usage: test-proxy.sh start|stop <state dir>" >&2; exit 2 ;;
esac
