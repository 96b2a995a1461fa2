#!/usr/bin/env bash
# The download benchmark: a 512 MiB file over HTTPS from the tests' update
# server on loopback, (a) with every connection capped at 20 MiB/s, (b) with
# no cap. Rows: our engine natively, our program's --benchmark under Wine,
# aria2c -x8 -s8 -k8M, curl over one connection. Prints one table per case;
# every row's downloaded bytes are checked against the served file's SHA-256
# ("verified"), and a row with other bytes is marked FAILED whatever its speed.
# Then what checking a pinned SHA-256 adds: one sequential read of the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench
size=536870912
cap=$((20 * 1024 * 1024))
limit_seconds=$(echo "$size / (8 * $cap)" | bc -l)  # what 8 capped connections can do at best

mkdir -p "$bench/out"
echo "== building"
flock "$root/build/tools.lock" "$root/scripts/build.sh" tools update_server >/dev/null
"$root/scripts/build.sh" tools download_bench >/dev/null
"$root/scripts/build.sh" tools hash_bench >/dev/null
"$root/scripts/build.sh" windows CorvaneOnlineSetup >/dev/null
engine=$root/build/tools/tests/bench/download_bench
hasher=$root/build/tools/tests/bench/hash_bench
exe=$root/build/windows/CorvaneOnlineSetup.exe

# The served file: random bytes, made once, and their SHA-256.
served=$bench/static/bench.bin
if [ "$(stat -c %s "$served" 2>/dev/null || echo 0)" != "$size" ]; then
    mkdir -p "$bench/static"
    head -c "$size" /dev/urandom > "$served"
fi
expected_sha256=$(sha256sum "$served" | cut -d' ' -f1)

server_state=$bench/server
"$root/scripts/test-certs.sh" "$server_state/certs"
ca=$server_state/certs/ca.pem
echo "== starting Wine (prefix in build/bench/wine-prefix)"
"$root/scripts/wine-session.sh" start "$bench" "$ca"
cleanup() {
    "$root/scripts/test-server.sh" stop "$server_state" || true
    "$root/scripts/wine-session.sh" stop "$bench" || true
    rm -rf "$bench/out"
}
trap cleanup EXIT

# "seconds peak_kib" of a command, from GNU time.
timed() {
    /usr/bin/time -f "%e %M" -o "$bench/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    cat "$bench/time.txt"
}

# "verified" when the file holds exactly the served bytes, "FAILED" otherwise.
check_bytes() {
    if [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$expected_sha256" ]; then
        echo verified
    else
        echo FAILED
    fi
    rm -f "$1"
}

run_engine() {
    local line
    line=$("$engine" --url "$1" --connections 8 --ca "$ca" --out "$bench/out/engine.bin" --keep 1)
    case $line in seconds=*) ;; *) echo "engine: $line" >&2; return 1 ;; esac
    # seconds=S bytes=B peak_rss_kib=K
    set -- ${line//=/ }
    echo "$2 $6 $(check_bytes "$bench/out/engine.bin")"
}

run_exe() {
    local report=$bench/out/report.txt
    (
        build=$bench
        # shellcheck source=wine-env.sh
        . "$root/scripts/wine-env.sh"
        # Benchmark mode deletes its scratch file in the temporary folder. A
        # second name given to it beforehand keeps the bytes for the check:
        # the program empties the existing file and fills it in place.
        scratch=$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")/CorvaneBenchmark.bin
        rm -f "$scratch" "$bench/out/exe.bin"
        : > "$scratch"
        ln "$scratch" "$bench/out/exe.bin"
        timed wine "$exe" --benchmark "$(winepath -w "$report")" --url "$1" --connections 8
    ) > "$bench/time-exe.txt"
    grep -q '^seconds: ' "$report" || { echo "exe: $(cat "$report")" >&2; return 1; }
    echo "$(sed -n 's/^seconds: //p' "$report") $(cut -d' ' -f2 "$bench/time-exe.txt") $(check_bytes "$bench/out/exe.bin")"
}

run_aria2c() {
    rm -f "$bench/out/aria2c.bin"
    echo "$(timed aria2c -x8 -s8 -k8M --ca-certificate="$ca" --allow-overwrite=true --file-allocation=none \
        --console-log-level=error --summary-interval=0 -d "$bench/out" -o aria2c.bin "$1") $(check_bytes "$bench/out/aria2c.bin")"
}

run_curl() {
    echo "$(timed curl -sS --fail --cacert "$ca" -o "$bench/out/curl.bin" "$1") $(check_bytes "$bench/out/curl.bin")"
}

table() {
    local title=$1 capped=$2
    shift 2
    local aria_seconds
    aria_seconds=$(grep '^aria2c ' "$bench/results.txt" | cut -d' ' -f2)
    echo
    echo "$title"
    printf '%-30s %9s %9s %10s %12s %14s %9s\n' tool seconds MB/s "vs aria2c" "vs the limit" "peak RSS MiB" bytes
    while read -r tool seconds peak_kib bytes; do
        local mbs vs_aria vs_limit
        mbs=$(echo "$size / 1000000 / $seconds" | bc -l)
        vs_aria=$(echo "$aria_seconds / $seconds" | bc -l)
        vs_limit=-
        [ "$capped" = yes ] && vs_limit=$(printf '%.0f%%' "$(echo "100 * $limit_seconds / $seconds" | bc -l)")
        printf '%-30s %9.2f %9.1f %9.2fx %12s %14.1f %9s\n' "$tool" "$seconds" "$mbs" "$vs_aria" "$vs_limit" \
            "$(echo "$peak_kib / 1024" | bc -l)" "$bytes"
    done < "$bench/results.txt"
}

for case in capped uncapped; do
    rate=()
    [ "$case" = capped ] && rate=(--rate "$cap")
    "$root/scripts/test-server.sh" start "$server_state" --static-dir "$bench/static" "${rate[@]}"
    url="https://localhost:$(cat "$server_state/port")/static/bench.bin"
    echo "== $case: $url"
    : > "$bench/results.txt"
    echo "engine-native $(run_engine "$url")" >> "$bench/results.txt"
    echo "exe-under-wine $(run_exe "$url")" >> "$bench/results.txt"
    echo "aria2c $(run_aria2c "$url")" >> "$bench/results.txt"
    echo "curl $(run_curl "$url")" >> "$bench/results.txt"
    "$root/scripts/test-server.sh" stop "$server_state"
    if [ "$case" = capped ]; then
        table "(a) every connection capped at 20 MiB/s; the limit of 8 connections is $(printf '%.2f' "$limit_seconds") s" yes
    else
        table "(b) no cap" no
    fi > "$bench/table-$case.txt"
    cat "$bench/table-$case.txt"
done

# The pin check runs after the download, over the whole file in order: the 8
# connections write their ranges out of order, so hashing as they write would
# have to hold back every range until the ones before it arrived. The rows'
# downloads are gone by now (each is removed once its bytes are checked); the
# served file has the same size and a known digest.
hashed=$("$hasher" "$served")
case $hashed in seconds=*) ;; *) echo "hash_bench: $hashed" >&2; exit 1 ;; esac
set -- ${hashed//=/ }
hash_seconds=$2 digest=$6
engine_seconds=$(grep '^engine-native ' "$bench/results.txt" | cut -d' ' -f2)
reference=$expected_sha256
echo
echo "(c) the pin check: SHA-256 of the 512 MiB download in one sequential read"
printf '%-30s %9.2f s %9.1f MB/s   %.0f%% of the uncapped engine download (%.2f s)\n' "sha256 (ours, native)" \
    "$hash_seconds" "$(echo "$size / 1000000 / $hash_seconds" | bc -l)" \
    "$(echo "100 * $hash_seconds / $engine_seconds" | bc -l)" "$engine_seconds"
[ "$digest" = "$reference" ] && echo "digest agrees with sha256sum" || { echo "digest differs from sha256sum" >&2; exit 1; }
