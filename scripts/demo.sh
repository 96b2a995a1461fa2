#!/usr/bin/env bash
# The main job end to end, as a user sees it, from a release published the
# way a real one is: the setup window asks an update server for the current
# installer, downloads it, checks its signature, installs Corvane silently,
# starts it and closes itself. All of it local:
#   build/windows-demo      CorvaneOnlineSetup.exe asking https://localhost:47543
#                           (CORVANE_DEMO_SERVER_PORT moves it), and the test
#                           product installer (tests/fixtures)
#   build/demo/signing      that installer, signed on the spot with a throwaway CA;
#                           the setup exe is signed by the same signer when it is built
#   build/demo/site         what the release's web server serves: the signed installer
#                           (static/CorvaneSetup.exe) and the manifest corvane-publish
#                           writes for it (api/desktop/version)
#   build/demo/server       nginx serving the site on that port (scripts/web-server.sh),
#                           with a certificate of a CA of its own (certs/); the
#                           installer's download is slowed by nginx's limit_rate
#   build/demo/wine-prefix  the Wine prefix the setup runs in, trusting that CA; on
#                           $DISPLAY when there is one, else on a private Xvfb
#   build/demo/screenshots  the window while it downloads and when it has finished
# Everything it starts is stopped again on every way out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/build/demo
port=${CORVANE_DEMO_SERVER_PORT:-47543}
export CORVANE_DEMO_SERVER_PORT=$port
windows_build=$root/build/windows-demo
exe=$windows_build/CorvaneOnlineSetup.exe
server=$demo/server
site=$demo/site
shots=$demo/screenshots
# nginx serves the installer at 150 KB/s a connection: on loopback the
# download would be over before the window could show it.
rate=150000

setup_pid=
session_started=
server_started=
cleanup() {
    if [ -n "$setup_pid" ] && kill -0 "$setup_pid" 2>/dev/null; then
        kill "$setup_pid" 2>/dev/null || true
    fi
    if [ -n "$session_started" ]; then "$root/scripts/wine-session.sh" stop "$demo" || true; fi
    if [ -n "$server_started" ]; then "$root/scripts/web-server.sh" stop "$server" || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "demo: $*" >&2
    exit 1
}

mkdir -p "$demo"
# Runs the build command "$@", whose last word is the target, with its
# output in build.log; shows that log and fails when the build fails.
build_logged() {
    if ! "$@" >"$demo/build.log" 2>&1; then
        cat "$demo/build.log" >&2
        fail "the build of ${*: -1} failed"
    fi
}

echo "== building the test product installer, and signing it with a throwaway CA"
build_logged "$root/scripts/build.sh" windows-demo product_installer
# The demo's build pins this publisher (scripts/build.sh): its key lives in the build folder.
publisher=$windows_build/publisher
"$root/tests/fixtures/sign-installers.sh" "$publisher" "$demo/signing" \
    "$windows_build/tests/fixtures/product_installer.exe"

echo "== building the setup, asking https://localhost:$port/api/desktop/version, signed by the same CA's signer"
SIGN_CERT=$demo/signing/signer-chain.pem SIGN_KEY=$publisher/signer.key \
    build_logged "$root/scripts/build.sh" windows-demo CorvaneOnlineSetup
grep '^build.sh: ' "$demo/build.log" | sed 's/^build.sh: /   /'
osslsigncode verify -CAfile "$demo/signing/ca.pem" -in "$exe" >/dev/null ||
    fail "the setup exe's signature does not verify"
echo "   its Authenticode signature verifies against the demo's CA (osslsigncode verify)"

echo "== starting nginx $("$root/scripts/web-server.sh" version nginx | sed 's|^nginx/||') on https://localhost:$port"
"$root/scripts/test-certs.sh" "$server/certs"
rm -rf "$site"
mkdir -p "$site/static" "$site/api/desktop"
server_started=1
"$root/scripts/web-server.sh" start nginx "$server" "$site" "$server/certs/server.pem" "$server/certs/server.key" \
    --port "$port" --rate "$rate"
echo "   its configuration, logs and pid are in build/demo/server"

echo "== publishing the signed installer as a release does: corvane-publish writes the manifest"
build_logged flock "$root/build/tools.lock" "$root/scripts/build.sh" tools corvane-publish
cp "$demo/signing/signed.exe" "$site/static/CorvaneSetup.exe"
# The setup this demo built trusts the publisher it pins; the installer must be signed by it.
"$root/build/tools/corvane-publish" --installer "$site/static/CorvaneSetup.exe" \
    --url "https://localhost:$port/static/CorvaneSetup.exe" \
    --trusted-publishers "$("$root/tests/fixtures/sign-installers.sh" --publisher "$publisher")" \
    --ca-file "$demo/signing/ca.pem" --out "$site/api/desktop/version" | sed 's/^/   /' ||
    fail "corvane-publish refused the signed installer"

if [ -n "${DISPLAY:-}" ]; then
    echo "== starting Wine on your display $DISPLAY (prefix build/demo/wine-prefix; the first start takes a while)"
    export CORVANE_WINE_DISPLAY=$DISPLAY
else
    echo "== starting Wine on a private Xvfb display (prefix build/demo/wine-prefix; the first start takes a while)"
fi
session_started=1
"$root/scripts/wine-session.sh" start "$demo" "$server/certs/ca.pem"
build=$demo
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"

log=$(setup_log_path)
# Every demo is a first install: what an earlier one installed goes.
remove_corvane_install
rm -f "$log"
rm -rf "$shots"
mkdir -p "$shots"

setup_running() { kill -0 "$setup_pid" 2>/dev/null; }
# Waits up to $2 seconds for the log to hold a line that matches $1 (an ERE;
# the log's lines end with CR LF).
wait_for_log() {
    local deadline=$((SECONDS + $2))
    until grep -qE "$1" "$log" 2>/dev/null; do
        setup_running || return 1
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
shot() {
    xwd -silent -id "$window" -display "$DISPLAY" | convert-im6.q16 xwd:- "$shots/$1.png"
    echo "   screenshot: build/demo/screenshots/$1.png"
}

echo "== running $(winepath -w "$exe" 2>/dev/null), as a user would: no arguments"
wine "$exe" >/dev/null 2>&1 </dev/null &
setup_pid=$!

window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Corvane Setup$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || ! setup_running && break
    sleep 0.1
done
[ -n "$window" ] || echo "   the setup window did not show"

outcome=
if [ -n "$window" ] && wait_for_log 'phase -> (Downloading|Failed)' 60; then
    if grep -q 'phase -> Downloading' "$log"; then
        sleep 1.5
        shot downloading
    fi
    if wait_for_log 'phase -> (Done|Failed)' 120; then
        sleep 1
        if grep -q 'phase -> Failed' "$log"; then
            outcome=failed
            shot failed
            # The failure view waits for the user: press its Close button.
            eval "$(xdotool getwindowgeometry --shell "$window")"
            xdotool mousemove $((X + 378)) $((Y + 205)) sleep 0.3 click 1
        else
            shot finished
        fi
    fi
fi

# The window closes itself after a successful launch.
for _ in $(seq 300); do
    setup_running || break
    sleep 0.1
done
if setup_running; then
    echo "   the setup is still running after the run; stopping it"
    kill "$setup_pid" 2>/dev/null || true
fi
status=0
wait "$setup_pid" || status=$?
setup_pid=

echo
echo "== the setup log ($(winepath -w "$log" 2>/dev/null)):"
cat "$log"
echo

launched_line=$(sed -n 's/^\[[^]]*\] launched //p' "$log" | tr -d '\r' | tail -n 1)
location=$(wine reg query "$corvane_uninstall_key" /v InstallLocation 2>/dev/null </dev/null |
           sed -n 's/.*InstallLocation *REG_SZ *//p' | tr -d '\r' || true)
echo "== screenshots: $shots"
ls "$shots" | sed 's/^/   /'
if [ -n "$location" ]; then
    echo "== Corvane was installed in $location ($(realpath -m "$(winepath -u "$location" 2>/dev/null)"))"
else
    echo "== Corvane was not installed (no Uninstall entry named Corvane)"
fi
launched=no
if [ -n "$launched_line" ]; then
    record=$(dirname "$(winepath -u "$launched_line" 2>/dev/null)")/launched.txt
    if [ -f "$record" ]; then
        launched=yes
        echo "== Corvane was launched: $launched_line; it wrote launched.txt:"
        tr -d '\r' < "$record" | sed 's/^/   /'
    fi
fi
[ "$launched" = yes ] || echo "== Corvane was not launched"
echo "== the setup exited with code $status"

if [ "$status" -eq 0 ] && [ "$launched" = yes ] && [ "$outcome" != failed ]; then
    echo "== outcome: success: the setup downloaded, verified and installed Corvane, started it and closed itself"
else
    fail "outcome: failure (exit code $status, launched: $launched${outcome:+, the run $outcome}); see the log above"
fi
