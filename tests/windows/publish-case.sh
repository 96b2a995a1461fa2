#!/usr/bin/env bash
# corvane-publish (build/tools, fixture corvane_publish) on the installers signed
# at test time, one case of the table below:
#   publish-case.sh <windows-test build folder> <case>
# A case publishes one installer with some of the test publisher's pins and
# expects an exit code and, on stderr, a line; a published manifest must
# hold the installer's url, sha256, size and product version.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
case=$2
signing=$build/tests/fixtures/signing

pins=$("$root/tests/fixtures/sign-installers.sh" --publisher "$build/publisher")
subject_pin=${pins%%;*}
key_pin=${pins#*;}
refused="; refusing to publish it"
untrusted=", who is not one of the trusted publishers$refused"
# case | installer | pins | exit code | the line on stderr
table=$(cat <<EOF
signed|signed.exe|$pins|0|
signed-by-key|reissued.exe|$key_pin|0|
unsigned|unsigned.exe|$pins|1|unsigned.exe is not signed$refused
foreign|foreign.exe|$pins|1|foreign.exe is signed by "CN=Other Vendor Signer, O=Other Vendor"$untrusted
other-subject|reissued.exe|$subject_pin|1|reissued.exe is signed by "CN=Corvane Signing 2027, O=Corvane Test"$untrusted
unversioned|unversioned.exe|$pins|1|unversioned.exe has no product version (no version resource)
tampered|tampered.exe|$pins|1|the file's digest is not the signed one: it was changed after signing
bad-signature|bad-signature.exe|$pins|1|the signature value does not verify
EOF
)
row=$(grep "^$case|" <<<"$table") || { echo "publish-case: no case $case" >&2; exit 2; }
IFS='|' read -r _ installer case_pins expected_exit expected_line <<<"$row"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The signature must verify for the signer to matter: both test roots are trusted, as in the Wine prefix.
cat "$signing/ca.pem" "$signing/foreign-ca.pem" > "$work/roots.pem"
url="https://downloads.corvane.example/releases/$installer"
status=0
"$root/build/tools/corvane-publish" --installer "$signing/$installer" --url "$url" --trusted-publishers "$case_pins" \
    --ca-file "$work/roots.pem" --out "$work/manifest.json" >"$work/out" 2>"$work/err" || status=$?
cat "$work/out" "$work/err"

[ "$status" -eq "$expected_exit" ] || { echo "FAILED: exit code $status, not $expected_exit" >&2; exit 1; }
if [ "$expected_exit" -ne 0 ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "FAILED: the refusal is not one line" >&2; exit 1; }
    grep -qF -- "$expected_line" "$work/err" || { echo "FAILED: stderr does not say: $expected_line" >&2; exit 1; }
    [ ! -e "$work/manifest.json" ] || { echo "FAILED: a refused installer got a manifest" >&2; exit 1; }
    exit 0
fi
expected=$(printf '{"success":true,"data":{"windows":{"url":"%s","sha256":"%s","size":%s,"version":"1.2.3.0"}}}' \
    "$url" "$(sha256sum "$signing/$installer" | cut -d' ' -f1)" "$(stat -c %s "$signing/$installer")")
written=$(tr -d ' \n' <"$work/manifest.json")
[ "$written" = "$expected" ] || { echo "FAILED: the manifest is not $expected" >&2; exit 1; }
