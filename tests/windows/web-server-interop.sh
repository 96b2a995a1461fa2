#!/usr/bin/env bash
# The setup against a web server people host releases on, the way a release
# is published:
#   web-server-interop.sh <windows-test build folder> nginx|apache2|lighttpd
# starts the server (scripts/web-server.sh) with the test CA's certificate,
# publishes the signed nine-chunk test installer there with corvane-publish
# (build/tools, fixture corvane_publish),
# checks what the setup relies on from the server (a 206 to a range, a strong
# validator, if-range honoured; under nginx, gzip of the manifest for a
# client that asks for it), then runs the real CorvaneOnlineSetup.exe /S under
# the build's Wine session, asking the server's manifest: the installer must
# come over 8 ranged connections, pass its checks and install. Under nginx
# the same is done with a file replaced while the download runs, which must
# end with "the file changed on the server". Each way the server differs from
# what the setup needs fails with its own line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
kind=$2
signing=$build/tests/fixtures/signing
certs=$build/test-server/certs
exe=$build/CorvaneOnlineSetup.exe

fail() {
    echo "FAILED ($kind): $*" >&2
    exit 1
}

# A folder of its own that the server's workers can read when they run as nobody.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-$kind-XXXXXX")
chmod 755 "$work"
cleanup() {
    "$root/scripts/web-server.sh" stop "$work/server" || true
    if [ -n "${log:-}" ]; then remove_run_traces; fi
    rm -rf "$work"
}
trap cleanup EXIT
site=$work/site
mkdir -p "$site/api/desktop" "$site/static" "$site/changing"
chmod -R a+rX "$site"

publish_tool=$root/build/tools/corvane-publish
pins=$("$root/tests/fixtures/sign-installers.sh" --publisher "$build/publisher")

"$root/scripts/web-server.sh" start "$kind" "$work/server" "$site" "$certs/server.pem" "$certs/server.key"
port=$(cat "$work/server/port")
base=https://localhost:$port
echo "$kind $("$root/scripts/web-server.sh" version "$kind") on $base"

# Copies installer $1 to the site path $2 and publishes it as the installer
# at path $3 (default $2): its manifest becomes the version endpoint's answer.
publish() {
    cp "$1" "$site$2"
    chmod a+r "$site$2"
    # Apache weakens the ETag of a file written less than a second before the
    # request (it might change again within the same second), and the setup
    # sends no if-range with a weak one: the file is dated as an upload would
    # be by the time users fetch it.
    touch -d '-1 hour' "$site$2"
    "$publish_tool" --installer "$site$2" --url "$base${3:-$2}" --trusted-publishers "$pins" \
        --ca-file "$signing/ca.pem" --out "$site/api/desktop/version" >/dev/null ||
        fail "corvane-publish refused $(basename "$1")"
    chmod a+r "$site/api/desktop/version"
}

# The head of a GET of path $1 (with curl options after it), lower-cased names, no CRs.
head_of() {
    local path=$1
    shift
    curl --http1.1 -sS --cacert "$certs/ca.pem" -o "$work/body" -D - "$@" "$base$path" | tr -d '\r' |
        sed -E 's/^([A-Za-z-]+):/\L\1:/'
}
status_of() { sed -n '1s/^HTTP\/[0-9.]* \([0-9]*\).*/\1/p' <<<"$1"; }
field_of() { sed -n "s/^$2: //p" <<<"$1"; }

# What the setup relies on from the server for the file at path $1 of $2 bytes.
# Prints the ETag the setup will send back as if-range.
check_ranges() {
    local path=$1 size=$2 probe etag answer
    probe=$(head_of "$path" -r 0-0)
    [ "$(status_of "$probe")" = 206 ] || fail "the range probe of $path got $(status_of "$probe"), not 206"
    [ "$(field_of "$probe" content-range)" = "bytes 0-0/$size" ] ||
        fail "the range probe's content-range is '$(field_of "$probe" content-range)', not 'bytes 0-0/$size'"
    etag=$(field_of "$probe" etag)
    [ -n "$etag" ] || fail "no ETag: the setup would fall back on last-modified, tested elsewhere"
    case $etag in
    W/*) fail "its ETag $etag is weak: the setup sends no if-range with a weak one" ;;
    \"*\") ;;
    *) fail "its ETag $etag is not a quoted entity-tag" ;;
    esac
    answer=$(head_of "$path" -r 1000-1999 -H "If-Range: $etag")
    [ "$(status_of "$answer")" = 206 ] && [ "$(field_of "$answer" content-range)" = "bytes 1000-1999/$size" ] ||
        fail "a range with if-range naming the current ETag was not served as 206 of that range"
    answer=$(head_of "$path" -r 1000-1999 -H 'If-Range: "another-version"')
    [ "$(status_of "$answer")" = 200 ] && [ "$(field_of "$answer" content-length)" = "$size" ] ||
        fail "if-range naming another version was not answered with 200 and the whole file:" \
             "$(status_of "$answer"), $(field_of "$answer" content-length) bytes"
    echo "$etag"
}

# What a run installed or left of a download goes again: the prefix is
# shared with the other Windows tests, which expect neither.
remove_run_traces() {
    remove_corvane_install
    rm -rf "$(winepath -u "$(windows_variable TEMP)\\CorvaneOnlineSetup\\partial" 2>/dev/null)"
}

# Runs the setup silently, asking this server's manifest; its exit code goes to $status, the log to $log.
run_setup() {
    # shellcheck source=../../scripts/wine-env.sh
    . "$root/scripts/wine-env.sh"
    log=$(setup_log_path)
    remove_run_traces
    rm -f "$log"
    status=0
    CORVANE_TEST_VERSION_ENDPOINT=$base/api/desktop/version wine "$exe" /S >/dev/null 2>&1 </dev/null || status=$?
}
show_log() { echo "the setup log:"; tr -d '\r' <"$log"; }
# Fails, showing the setup log, unless the run ended with exit code $1 and the log holds a line with $2.
expect_run() {
    [ "$status" -eq "$1" ] || { show_log; fail "the setup exited with $status, not $1"; }
    grep -q "$2" "$log" || { show_log; fail "the setup log has no \"$2\""; }
}

installer=$signing/signed-nine-chunks.exe
size=$(stat -c %s "$installer")
publish "$installer" /static/CorvaneSetup.exe
etag=$(check_ranges /static/CorvaneSetup.exe "$size")
echo "  206 to a range; strong ETag $etag, if-range honoured"
if [ "$kind" = nginx ]; then
    manifest=$(head_of /api/desktop/version -H "Accept-Encoding: gzip")
    [ "$(field_of "$manifest" content-encoding)" = gzip ] || fail "gzip is not on for the manifest"
    manifest=$(head_of /api/desktop/version)
    [ -z "$(field_of "$manifest" content-encoding)" ] ||
        fail "the manifest comes $(field_of "$manifest" content-encoding)-encoded to a client that asks for none"
    echo "  the manifest gzipped for a client that asks for it, plain for one that does not"
fi

run_setup
expect_run 0 "ranged download: $size bytes over 8 connections"
expect_run 0 "silent install finished"
"$root/scripts/web-server.sh" stop "$work/server"  # the access log is complete once the server has stopped
# Each server escapes the quotes of a logged header its own way.
# Nine chunks at least; an idle connection may split off the rest of a slow
# one, and every piece is asked for like a chunk.
setup_line="\"GET /static/CorvaneSetup.exe HTTP/1.1\" [0-9]* [0-9]* range=\"bytes=[0-9]*-[0-9]*\" if-range=.*"
setup_line+=" agent=\"CorvaneOnlineSetup/[0-9.]*\""
chunk_line="\"GET /static/CorvaneSetup.exe HTTP/1.1\" 206 [0-9]* range=\"bytes=[0-9]*-[0-9]*\" if-range=\"$etag\""
chunk_line+=" agent=\"CorvaneOnlineSetup/[0-9.]*\""
access=$(sed 's/\\x22/"/g; s/\\"/"/g' "$work/server/access.log")
requests=$(grep -v 'range="bytes=0-0"' <<<"$access" | grep -c "^$setup_line$" || true)
chunks=$(grep -c "^$chunk_line$" <<<"$access" || true)
[ "$chunks" -ge 9 ] && [ "$chunks" -eq "$requests" ] || {
    cat "$work/server/access.log"
    fail "$chunks of the setup's $requests chunk requests were served as 206 with if-range $etag (9 at least, all)"
}
echo "  CorvaneOnlineSetup.exe /S: $chunks chunks over 8 connections, each a 206 to if-range $etag; installed"

[ "$kind" = nginx ] || exit 0
# The file replaced while the download runs: the server answers every range
# from byte 60000000 on from the new file, the same size with other bytes
# past that point and another ETag.
"$root/scripts/web-server.sh" start "$kind" "$work/server" "$site" "$certs/server.pem" "$certs/server.key" \
    --port "$port"
publish "$installer" /changing/old.exe /changing/installer.exe
cp "$installer" "$site/changing/new.exe"
printf 'X' | dd of="$site/changing/new.exe" bs=1 seek=68000000 conv=notrunc status=none
# Uploaded after the old file: nginx's ETag is the modification second and the
# size, and dated like the old one within the same second, the two would share it.
touch -d '-30 minutes' "$site/changing/new.exe"
chmod a+r "$site/changing/new.exe"
etag=$(check_ranges /changing/installer.exe "$size")
answer=$(head_of /changing/installer.exe -r 60000000-60000099 -H "If-Range: $etag")
[ "$(status_of "$answer")" = 200 ] ||
    fail "the replaced file's range past byte 60000000 got $(status_of "$answer"), not 200"
run_setup
expect_run 1 "the file changed on the server"
echo "  a file replaced during the download: \"$(grep -o 'silent install failed: .*' "$log" | tr -d '\r')\""
