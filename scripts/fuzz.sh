#!/usr/bin/env bash
# Builds the manifest reader's fuzz target with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer into build/fuzz, then runs it
# for the given number of seconds (default 20, a smoke run). New inputs it
# finds go to build/fuzz/corpus; the hand-written seeds stay untouched. A
# failing input is written to build/fuzz/ as crash-* (or leak-*, timeout-*).
#   fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=$root/build/fuzz
mkdir -p "$build/corpus"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Wall -Wextra -I"$root/src" \
    "$root/tests/fuzz/manifest_fuzzer.cpp" "$root/src/net/manifest_reader.cpp" "$root/src/net/manifest_writer.cpp" \
    "$root/src/base/version.cpp" \
    -o "$build/manifest_fuzzer"

log=$build/manifest_fuzzer.log
echo "fuzz: manifest reader for $seconds s (log: $log)"
if ! "$build/manifest_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -dict="$root/tests/fuzz/manifest.dict" -artifact_prefix="$build/" -print_final_stats=1 "$@" \
        "$build/corpus" "$root/tests/fuzz/corpus/manifest" > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: FAILED" >&2
    exit 1
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|Done |stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
