#!/usr/bin/env bash
# Signs a Windows executable in place with an Authenticode signature (SHA-256,
# osslsigncode):
#   sign-exe.sh <exe> <certificate> [<key>] [<password variable>] [<timestamp url>]
# <certificate> is a PKCS#12 file (.p12 or .pfx, which holds the key too), or
# a PEM certificate chain with its PEM <key>. The key's password, when it has
# one, is read from the environment variable named by <password variable> and
# handed to osslsigncode on its standard input, never on a command line. With
# a <timestamp url> the signature gets an RFC 3161 timestamp from that server.
# The build calls this after linking CorvaneOnlineSetup.exe when SIGN_CERT is
# set (make windows SIGN_CERT=… SIGN_KEY=…).
set -euo pipefail
exe=$1
cert=$2
key=${3:-}
password_variable=${4:-}
timestamp_url=${5:-}

fail() {
    echo "sign-exe: $*" >&2
    exit 1
}
[ -f "$exe" ] || fail "no executable at $exe"
[ -f "$cert" ] || fail "no certificate at $cert"

case $cert in
*.p12 | *.pfx | *.P12 | *.PFX) identity=(-pkcs12 "$cert") ;;
*)
    [ -n "$key" ] && [ -f "$key" ] || fail "a PEM certificate needs its key (SIGN_KEY); none at '${key}'"
    identity=(-certs "$cert" -key "$key")
    ;;
esac
password_value=
if [ -n "$password_variable" ]; then
    password_value=${!password_variable:-}
fi
password=(-pass "")
# Named as a file: osslsigncode before 2.9 does not take "-" for standard input.
[ -n "$password_value" ] && password=(-readpass /dev/stdin)
timestamp=()
[ -n "$timestamp_url" ] && timestamp=(-ts "$timestamp_url")

signed=$exe.signing
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
printf '%s' "$password_value" |
    osslsigncode sign "${identity[@]}" "${password[@]}" "${timestamp[@]}" -h sha256 -n "Corvane Setup" \
        -in "$exe" -out "$signed" >/dev/null ||
    fail "osslsigncode could not sign $exe"
mv "$signed" "$exe"
echo "sign-exe: signed $(basename "$exe") with $(basename "$cert")${timestamp_url:+, timestamped by $timestamp_url}"
