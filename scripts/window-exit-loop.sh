#!/usr/bin/env bash
# How often the windowed setup crashes on its way out: runs the window
# harness of a windows-test build N times under Wine (a scripted run that
# finishes and closes its window itself) and prints how many runs ended with
# a signal (shell status above 128, e.g. 139 for SIGSEGV) or an exit code
# other than 0, and how many of those had already logged "setup exiting".
#   scripts/window-exit-loop.sh [runs, default 50] [renderer=opengl|renderer=gpu, default opengl] [build folder]
# Under Wine the GPU rung fails its probe frame (Wine's Direct3D 12 draws
# nothing of the toolkit's) and the run stops at the display failure box, so
# there only renderer=opengl reaches a window that closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-50}
renderer=${2:-renderer=opengl}
build=$(cd "${3:-$root/build/windows-test}" && pwd)
# shellcheck source=harness-session.sh
. "$root/scripts/harness-session.sh"
kept=$build/exit-loop
rm -rf "$kept"
mkdir -p "$kept"

crashed=0 after_exiting=0 other=0
for run in $(seq "$runs"); do
    status=0
    timeout 60 wine "$harness" done "$renderer" >"$kept/run-$run.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cp "$log" "$kept/run-$run.log" 2>/dev/null || true
        if [ "$status" -gt 128 ] && [ "$status" -ne 124 ]; then
            crashed=$((crashed + 1))
            tail -n 1 "$log" | grep -q "setup exiting" && after_exiting=$((after_exiting + 1))
        else
            other=$((other + 1))
        fi
        echo "run $run: status $status (output and log kept in $kept)"
    else
        rm -f "$kept/run-$run.out"
    fi
done
echo "$renderer: $crashed of $runs runs crashed ($after_exiting after \"setup exiting\"), $other ended otherwise"
