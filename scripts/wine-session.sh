#!/usr/bin/env bash
# Starts or stops the Wine session that a build's Windows programs run in:
#   wine-session.sh start <build folder> [CA file]   prefix, private Xvfb display, wineserver
#     (CORVANE_WINE_DISPLAY=<display> uses that display instead of a private Xvfb)
#   wine-session.sh stop <build folder>
# The prefix lives in <build folder>/wine-prefix and is created on first use.
# A CA file (PEM) given to start becomes a trusted root in the prefix.
set -euo pipefail

command=$1
build=$(cd "$2" && pwd)
state=$build/wine-session
root=$(cd "$(dirname "$0")/.." && pwd)

stop_session() {
    # shellcheck source=wine-env.sh
    . "$root/scripts/wine-env.sh"
    wineserver -k 2>/dev/null || true
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    fi
    rm -rf "$state"
}

start_display() {
    # A display of the caller's own (the demo on a desktop) instead of a private Xvfb.
    if [ -n "${CORVANE_WINE_DISPLAY:-}" ]; then
        echo "$CORVANE_WINE_DISPLAY" > "$state/display"
        return 0
    fi
    for number in $(seq 90 190); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        local pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$number" ] && break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$number" ]; then
            echo "$pid" > "$state/xvfb.pid"
            echo ":$number" > "$state/display"
            return 0
        fi
    done
    echo "wine-session: no free X display for Xvfb" >&2
    return 1
}

case $command in
start)
    stop_session
    mkdir -p "$state"
    start_display
    # shellcheck source=wine-env.sh
    . "$root/scripts/wine-env.sh"
    # Everything Wine leaves running must let go of our output, or whoever
    # reads it (ctest, a pipe) waits for them. The server stays for the whole
    # session (every later program starts in a fraction of a second); it needs
    # the prefix folder to exist, or creating the prefix starts a short-lived
    # server instead and every program of the session pays its start.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 || true  # fails only if one already runs
    if [ ! -f "$WINEPREFIX/.corvane-prefix-ready" ]; then
        wine wineboot -i >/dev/null 2>&1 </dev/null
        # Windows 10 (desktop composition is only on then), and a crashing
        # program ends instead of opening the crash dialog.
        wine winecfg -v win10 >/dev/null 2>&1 </dev/null
        cat > "$state/prefix.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
        wine reg import "$(winepath -w "$state/prefix.reg" 2>/dev/null)" >/dev/null 2>&1 </dev/null
        touch "$WINEPREFIX/.corvane-prefix-ready"
        # The background processes started while the prefix was being made
        # keep a half-made desktop: every later program waits seconds for a
        # desktop process of its own. A new server starts from the finished prefix.
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        wineserver -p >/dev/null 2>&1 || true
    fi
    # Start Wine's own background processes now, with our output closed;
    # started by a test program they would hold its output open.
    wine wineboot >/dev/null 2>&1 </dev/null
    if [ -n "${3:-}" ]; then
        "$root/scripts/wine-trust-ca.sh" "$build" "$3"
    fi
    ;;
stop)
    stop_session
    ;;
*)
    echo "usage: wine-session.sh start|stop <build folder>" >&2
    exit 2
    ;;
esac
