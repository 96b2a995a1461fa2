#!/usr/bin/env bash
# Creates, once, a throwaway test CA and a certificate for localhost signed by it:
#   test-certs.sh <dir>   ->  <dir>/ca.pem, <dir>/server.pem, <dir>/server.key
# Made at test time inside the build folder and never committed. Each folder
# gets a CA of its own, so a server started from another folder is untrusted
# wherever only this CA is.
set -euo pipefail
dir=$1
mkdir -p "$dir"

# Fixtures of two builds may ask for the same folder at once.
exec 9>"$dir/.lock"
flock 9
if [ -f "$dir/ca.pem" ] && [ -f "$dir/server.pem" ] && [ -f "$dir/server.key" ]; then
    exit 0
fi

work=$(mktemp -d "$dir/.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
quiet() { "$@" >/dev/null 2>openssl.log || { cat openssl.log >&2; exit 1; }; }

quiet openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -keyout ca.key -out ca.pem -subj "/CN=Corvane Test CA $(date +%s)" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
quiet openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
cat > server.ext <<'EXT'
subjectAltName = DNS:localhost, IP:127.0.0.1
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
EXT
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
    -sha256 -days 825 -extfile server.ext -out server.pem

# The CA's key is not kept: nothing else is ever signed with it.
mv server.key server.pem "$dir/"
mv ca.pem "$dir/"
