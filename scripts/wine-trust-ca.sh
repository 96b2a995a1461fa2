#!/usr/bin/env bash
# Makes the Windows programs of a build's Wine prefix trust CAs:
#   wine-trust-ca.sh <build folder> <ca.pem>…
# The certificate goes into the machine's root store, which WinHTTP consults:
# HKLM\Software\Microsoft\SystemCertificates\Root\Certificates\<SHA-1
# thumbprint> holding "Blob", one serialized certificate property (id 0x20,
# reserved 1, length, then the DER bytes). The Wine session must be running.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"

der=$(mktemp)
reg=$(mktemp --suffix=.reg)
trap 'rm -f "$der" "$reg"' EXIT

# A 32-bit number as four little-endian bytes in .reg hex notation.
le32() { printf '%02x,%02x,%02x,%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

for ca in "$@"; do
    openssl x509 -in "$ca" -outform DER -out "$der"
    thumbprint=$(openssl x509 -in "$ca" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' | tr 'a-f' 'A-F')

    {
        echo "REGEDIT4"
        echo
        echo "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint]"
        printf '"Blob"=hex:%s,%s,%s,\\\n' "$(le32 0x20)" "$(le32 1)" "$(le32 "$(stat -c %s "$der")")"
        # The DER bytes, 24 to a continued line.
        od -An -v -tx1 -w24 "$der" | sed 's/^ *//; s/ /,/g; s/$/,\\/; $ s/,\\$//; s/^/  /'
    } > "$reg"

    key="HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint"
    if ! output=$(wine reg import "$(winepath -w "$reg" 2>/dev/null)" 2>&1 </dev/null) ||
       ! wine reg query "$key" /v Blob >/dev/null 2>&1 </dev/null; then
        echo "wine-trust-ca: could not import $ca into the prefix $WINEPREFIX:" >&2
        echo "$output" >&2
        exit 1
    fi
done
