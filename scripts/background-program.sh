# Sourced by the scripts that run one of the tests' helper programs in the
# background (test-server.sh, test-proxy.sh, web-server.sh). Expects $state
# (the state folder: pid, port, build.log), $program (the program's path),
# $name (the script's name), $what (what the program is called in messages)
# and, for build_program, $root.

# Alive and really our program: a stale pid file must not make us signal an
# unrelated process, and an exited program that nobody reaped yet is gone. A
# program that was rebuilt since it started still counts.
program_running() {
    local exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
    [ "${exe% (deleted)}" = "$program" ]
}

stop_program() {
    [ -f "$state/pid" ] || return 0
    local pid
    pid=$(cat "$state/pid")
    if program_running "$pid"; then
        kill -TERM "$pid"
        for _ in $(seq 100); do
            program_running "$pid" || break
            sleep 0.05
        done
        if program_running "$pid"; then
            echo "$name: the $what in $state did not stop on SIGTERM; killing it" >&2
            kill -KILL "$pid"
        fi
    fi
    rm -f "$state/pid" "$state/port"
}

# Builds the tools target $1 if needed (build/tools). The fixtures of several
# builds may want it at the same time.
build_program() {
    mkdir -p "$root/build"
    if ! flock "$root/build/tools.lock" "$root/scripts/build.sh" tools "$1" >"$state/build.log" 2>&1; then
        cat "$state/build.log" >&2
        return 1
    fi
}

# Records the program started last (pid $!, passed as $1) and returns once it
# has written its port file; fails with its output ($2) when it stops first.
await_port() {
    echo "$1" > "$state/pid"
    for _ in $(seq 200); do
        [ -f "$state/port" ] && return 0
        program_running "$1" || break
        sleep 0.05
    done
    echo "$name: the $what did not start; its output:" >&2
    cat "$2" >&2
    stop_program
    return 1
}
