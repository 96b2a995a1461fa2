#!/usr/bin/env bash
# Prints a deb822 "deb-src" entry for the main suite of this machine's own
# Debian apt source (from /etc/apt/sources.list.d/*.sources or sources.list).
set -euo pipefail

for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    entry=$(awk '
        BEGIN { RS = ""; FS = "\n" }
        {
            types = ""; uris = ""; suites = ""; components = ""; signed = ""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^Types:/) types = $i
                else if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
                else if ($i ~ /^Suites:/) { suites = $i; sub(/^Suites:[ \t]*/, "", suites) }
                else if ($i ~ /^Components:/) { components = $i; sub(/^Components:[ \t]*/, "", components) }
                else if ($i ~ /^Signed-By:/) { signed = $i; sub(/^Signed-By:[ \t]*/, "", signed) }
            }
            split(suites, suite, /[ \t]+/)
            if (types ~ /deb/ && components ~ /main/ && suite[1] !~ /-(security|updates|backports)$/) {
                print "Types: deb-src"
                print "URIs: " uris
                print "Suites: " suite[1]
                print "Components: main"
                if (signed != "") print "Signed-By: " signed
                exit
            }
        }' "$file")
    if [ -n "$entry" ]; then
        echo "$entry"
        exit 0
    fi
done

# One-line format: the first "deb" line of the main suite.
line=$(grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
       grep -vE -- '-(security|updates|backports)[[:space:]]' | head -n 1 || true)
if [ -n "$line" ]; then
    options=$(sed -nE 's/.*signed-by=([^] ]+).*/\1/p' <<< "$line")
    set -- $(sed -E 's/\[[^]]*\]//' <<< "$line")
    echo "Types: deb-src"
    echo "URIs: $2"
    echo "Suites: $3"
    echo "Components: main"
    [ -n "$options" ] && echo "Signed-By: $options"
    exit 0
fi
echo "deb-src-entry: no Debian apt source found on this machine" >&2
exit 1
