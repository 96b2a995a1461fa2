#!/usr/bin/env bash
# Configures and builds one flavour of the project:
#   build.sh native            build/native       the portable core and its tests, ASan + UBSan
#   build.sh native-tsan       build/native-tsan  the same under ThreadSanitizer
#   build.sh windows [target]  build/windows      the Windows program, asking the update server of the build setting
#   build.sh windows-test      build/windows-test the Windows program and its tests; it asks the tests' own
#                                                 update server (https://localhost:47443, or the port in
#                                                 CORVANE_TEST_SERVER_PORT when another checkout's tests hold it)
#   build.sh windows-demo [target]  build/windows-demo  the demo's build (scripts/demo.sh builds the program and
#                                                 the test product installer): it asks the demo's own update server
#                                                 (https://localhost:47543, or the port in CORVANE_DEMO_SERVER_PORT)
#   INSTALLER=<file> build.sh windows-offline [target]
#                              build/windows-offline  the program carrying <file> as its embedded installer
#   build.sh tools [target]    build/tools        native programs the tests run (the update server), Release
# The program runs only installers of the trusted publishers it was built with:
# the windows and windows-offline builds take them from TRUSTED_PUBLISHERS
# (subject:CN=…, O=… or key-sha256:<hex> entries separated by ";", or "any"; the
# configuration fails without it); windows-test and windows-demo pin the test
# publisher, whose key tests/fixtures/sign-installers.sh makes once in the
# build folder. The windows and windows-offline builds ask the update server
# VERSION_ENDPOINT names, when set (the build's default otherwise).
# The windows, windows-demo and windows-offline builds sign CorvaneOnlineSetup.exe
# when SIGN_CERT names a certificate (and SIGN_KEY its key, for a PEM one;
# SIGN_PASSWORD_ENV the variable holding the key's password, CORVANE_SIGN_PASSWORD
# by default; SIGN_TIMESTAMP_URL an RFC 3161 timestamp server), and say
# plainly when they leave it unsigned.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=$1
target=${2:-all}

case $flavour in
native)      options=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=address,undefined) ;;
native-tsan) options=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=thread) ;;
windows)     options=(-DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64.cmake" -DCORVANE_TESTS=OFF) ;;
windows-test)
    port=${CORVANE_TEST_SERVER_PORT:-47443}
    options=(-DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64.cmake"
             "-DCORVANE_TEST_SERVER_PORT=$port" "-DVERSION_ENDPOINT=https://localhost:$port/api/desktop/version") ;;
windows-demo)
    port=${CORVANE_DEMO_SERVER_PORT:-47543}
    options=(-DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64.cmake"
             "-DVERSION_ENDPOINT=https://localhost:$port/api/desktop/version") ;;
windows-offline)
    if [ -z "${INSTALLER:-}" ] || [ ! -f "$INSTALLER" ]; then
        echo "build.sh windows-offline: INSTALLER must name the installer file to embed" >&2
        exit 2
    fi
    options=(-DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64.cmake" -DCORVANE_TESTS=OFF
             "-DCORVANE_EMBED_INSTALLER=$(realpath "$INSTALLER")") ;;
tools)       options=(-DCMAKE_BUILD_TYPE=Release); target=${2:-update_server} ;;
*) echo "usage: build.sh native|native-tsan|windows|windows-test|windows-demo|windows-offline|tools [target]" >&2; exit 2 ;;
esac

case $flavour in
windows | windows-offline)
    options+=("-DTRUSTED_PUBLISHERS=${TRUSTED_PUBLISHERS:-}")
    # The update server a release build asks; the build's default otherwise
    # (-U drops a value an earlier build left in the cache).
    if [ -n "${VERSION_ENDPOINT:-}" ]; then
        options+=("-DVERSION_ENDPOINT=$VERSION_ENDPOINT")
    else
        options+=(-UVERSION_ENDPOINT)
    fi ;;
windows-test | windows-demo)
    pins=$("$root/tests/fixtures/sign-installers.sh" --publisher "$root/build/$flavour/publisher")
    options+=("-DTRUSTED_PUBLISHERS=$pins") ;;
esac

signing=()
case $flavour in
windows | windows-demo | windows-offline)
    absolute() { if [ -n "$1" ]; then realpath "$1"; fi; }
    signing=("-DSIGN_CERT=$(absolute "${SIGN_CERT:-}")" "-DSIGN_KEY=$(absolute "${SIGN_KEY:-}")"
             "-DSIGN_PASSWORD_ENV=${SIGN_PASSWORD_ENV:-CORVANE_SIGN_PASSWORD}"
             "-DSIGN_TIMESTAMP_URL=${SIGN_TIMESTAMP_URL:-}") ;;
esac
options+=("${signing[@]}")

build=$root/build/$flavour
cmake -S "$root" -B "$build" -G Ninja --no-warn-unused-cli "${options[@]}" >/dev/null
cmake --build "$build" --target "$target"
if [ ${#signing[@]} -gt 0 ] && { [ "$target" = all ] || [ "$target" = CorvaneOnlineSetup ]; }; then
    if [ -n "${SIGN_CERT:-}" ]; then
        echo "build.sh: $build/CorvaneOnlineSetup.exe is signed with $(basename "$SIGN_CERT")"
    else
        echo "build.sh: $build/CorvaneOnlineSetup.exe is UNSIGNED: no certificate was given (SIGN_CERT=…)"
    fi
    if [ "${TRUSTED_PUBLISHERS:-}" = any ] && { [ "$flavour" = windows ] || [ "$flavour" = windows-offline ]; }; then
        echo "build.sh: $build/CorvaneOnlineSetup.exe TRUSTS ANY PUBLISHER: it runs every installer whose" \
             "signature Windows accepts (TRUSTED_PUBLISHERS=any)"
    fi
fi
