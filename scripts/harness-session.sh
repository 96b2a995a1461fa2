# Sourced by the scripts that drive the window harness of a windows-test
# build under Wine; expects $root and $build. Checks that the harness is
# built, starts the build's Wine session unless one is running (and stops it
# again on exit: end_harness_session, which a caller's own exit trap calls),
# and sets up the Wine environment. Leaves $harness, the harness, and $log,
# the setup log it writes.
harness=$build/tests/windows/window_harness.exe
[ -f "$harness" ] || { echo "no $harness: build it first (scripts/build.sh windows-test)" >&2; exit 1; }

started_session=
if [ ! -f "$build/wine-session/display" ]; then
    "$root/scripts/wine-session.sh" start "$build" >/dev/null
    started_session=1
fi
end_harness_session() {
    if [ -n "$started_session" ]; then "$root/scripts/wine-session.sh" stop "$build" || true; fi
}
trap end_harness_session EXIT

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
log=$(setup_log_path)
