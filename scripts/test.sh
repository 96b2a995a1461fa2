#!/usr/bin/env bash
# Every test: the include rule between the source folders
# (scripts/check-layers.sh), the portable core natively under
# AddressSanitizer and UndefinedBehaviorSanitizer, again under
# ThreadSanitizer, then the Windows program and its tests under Wine, the
# reproducibility check (the product built in two folders gives the same
# bytes), and a short run of the manifest reader's fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

echo "== layers: every include points down"
"$root/scripts/check-layers.sh"

for flavour in native native-tsan windows-test; do
    echo "== $flavour: building"
    # The progress lines of the build are left out; a failed build stops here.
    "$root/scripts/build.sh" "$flavour" | { grep -vE '^\[[0-9]+/[0-9]+\]' || true; }
    echo "== $flavour: testing"
    if [ "$flavour" = windows-test ]; then
        # One at a time: the Wine cases share one prefix and its registry.
        ctest --test-dir "$root/build/$flavour" --output-on-failure
    else
        ctest --test-dir "$root/build/$flavour" --output-on-failure -j "$(nproc)"
    fi
done

echo "== reproducible: the product built twice, in two folders"
"$root/scripts/reproducible.sh"

echo "== fuzz: manifest reader smoke run"
"$root/scripts/fuzz.sh"

echo "== all tests passed in $((SECONDS - started)) s"
