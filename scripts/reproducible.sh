#!/usr/bin/env bash
# Builds CorvaneOnlineSetup.exe twice, from two copies of this checkout in two
# folders of different names and depths, and compares the two exes' SHA-256:
# the build must not depend on where it runs. Both builds take their dates
# from the commit (SOURCE_DATE_EPOCH), as any rebuild of a release does.
#   reproducible.sh            the copies and builds live under build/reproducible
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/reproducible
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# The product build, unsigned: signing is the one difference a build may add.
unset SIGN_CERT SIGN_KEY SIGN_TIMESTAMP_URL
# Both builds pin the same publisher: the caller's setting, or a stand-in
# (which one does not matter for the comparison; a release check gives the
# release's own).
export TRUSTED_PUBLISHERS=${TRUSTED_PUBLISHERS:-"subject:CN=Reproducibility Check, O=Corvane"}

rm -rf "$work"
copies=("$work/a/corvane" "$work/second-place/deeper/corvane-setup-copy")
for copy in "${copies[@]}"; do
    mkdir -p "$copy/build/deps"
    # The working tree as it is (tracked and new files), and the toolkit's
    # unpacked sources, which every checkout fetches for itself.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard) |
        (cd "$root" && xargs -0 cp --parents -t "$copy" 2>/dev/null || true)
    cp -a "$root/build/deps/src" "$copy/build/deps/"
    echo "== building in $copy"
    "$copy/scripts/build.sh" windows CorvaneOnlineSetup > "$copy.log" 2>&1 ||
        { cat "$copy.log" >&2; echo "reproducible: the build in $copy failed" >&2; exit 1; }
done

first=$(sha256sum < "${copies[0]}/build/windows/CorvaneOnlineSetup.exe" | cut -d' ' -f1)
second=$(sha256sum < "${copies[1]}/build/windows/CorvaneOnlineSetup.exe" | cut -d' ' -f1)
echo "   $first  ${copies[0]#"$root/"}/build/windows/CorvaneOnlineSetup.exe"
echo "   $second  ${copies[1]#"$root/"}/build/windows/CorvaneOnlineSetup.exe"
if [ "$first" != "$second" ]; then
    echo "reproducible: the two builds differ; first differing bytes:" >&2
    cmp -l "${copies[0]}/build/windows/CorvaneOnlineSetup.exe" "${copies[1]}/build/windows/CorvaneOnlineSetup.exe" |
        head -n 10 >&2 || true
    exit 1
fi
rm -rf "$work"
echo "== the same bytes from both folders (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
