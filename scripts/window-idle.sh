#!/usr/bin/env bash
# What the setup window costs the machine while the user looks at it: the
# window harness of a windows-test build under Wine, on each view, at 1×,
# 1.5× and 2× display scaling, for a number of seconds each. CPU is counted from
# /proc (user + system time of the harness's Wine process, of this session's
# wineserver and of its Xvfb), not sampled, so other jobs on the machine do
# not change the figures much. Prints one table: percent of one core.
#   scripts/window-idle.sh [build folder, default build/windows-test] [seconds, default 10]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows-test}" && pwd)
seconds=${2:-10}
# shellcheck source=harness-session.sh
. "$root/scripts/harness-session.sh"
ticks=$(getconf CLK_TCK)
pid=

set_dpi() {
    local reg=$build/window-idle-dpi.reg
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" > "$reg"
    wine reg import "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 </dev/null
    rm -f "$reg"
}
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    set_dpi 96
    end_harness_session
}
trap cleanup EXIT

# utime + stime of one process, in clock ticks (0 once it is gone).
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    stat=${stat##*) }  # the fields after the command name
    set -- $stat
    echo $((${12} + ${13}))
}
wineserver_pid() {
    local p
    for p in $(pgrep '^wineserver'); do
        # Another session's server may end while it is looked at.
        [ "$( { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | sed -n 's/^WINEPREFIX=//p')" = "$WINEPREFIX" ] &&
            { echo "$p"; return; }
    done
    echo 0  # not found: its column reads 0
}
percent() {
    echo "scale=1; 100 * $1 / ($ticks * $seconds)" | bc
}

measure() {  # <label> <script> <log line that says the view is up> <extra arguments…>
    local label=$1 script=$2 ready=$3
    shift 3
    rm -f "$log"
    wine "$harness" "$script" "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        grep -qF "$ready" "$log" 2>/dev/null && break
        sleep 0.1
    done
    grep -qF "$ready" "$log" 2>/dev/null || { echo "$label: the log never said \"$ready\"" >&2; exit 1; }
    sleep 3  # the bar and the glow settle
    local server xvfb p0 s0 x0 p1 s1 x1
    server=$(wineserver_pid)
    xvfb=$(cat "$build/wine-session/xvfb.pid" 2>/dev/null || echo 0)
    p0=$(cpu_ticks "$pid") s0=$(cpu_ticks "$server") x0=$(cpu_ticks "$xvfb")
    sleep "$seconds"
    p1=$(cpu_ticks "$pid") s1=$(cpu_ticks "$server") x1=$(cpu_ticks "$xvfb")
    kill -0 "$pid" 2>/dev/null || { echo "$label: the harness ended during the measurement" >&2; exit 1; }
    printf '| %-22s | %-5s | %7s | %10s | %5s |\n' "$label" "$scale" "$(percent $((p1 - p0)))" \
        "$(percent $((s1 - s0)))" "$(percent $((x1 - x0)))"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

echo "CPU over $seconds s, percent of one core"
echo "| view                   | scale | process | wineserver |  Xvfb |"
echo "|---|---|---|---|---|"
for dpi in 96 144 192; do
    set_dpi "$dpi"
    scale=$(case $dpi in 96) echo 1x ;; 144) echo 1.5x ;; 192) echo 2x ;; esac)
    measure "failure" fail "phase -> Failed"
    measure "manual done" manual "phase -> Done"
    measure "downloading (moves)" hold "phase -> Downloading"
done
