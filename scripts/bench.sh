#!/usr/bin/env bash
# The download benchmark, over HTTPS from the tests' update server on
# loopback. Every row is timed the same way: the whole process, from its start
# to its end (our program's own download figure stands in an extra column).
# Each case runs BENCH_ROUNDS rounds (3 unless set), the tools in another
# order each round; a row shows the median and the range. Every download is
# checked against the served file's SHA-256, and a row with a run that
# brought other bytes (or failed) says so whatever its speed.
#
# Rows: our engine natively (over the libcurl transport, which keeps a
# connection per worker and reads large pieces like the product's WinHTTP
# one), our program's --benchmark under Wine, aria2c, wget2 and curl. Every
# row shows how many connections the server saw it open.
# Cases: 512 MiB with every connection capped at 20 MiB/s (the cap holds for
# the connection over all its answers, so no row can beat the limit), 512 MiB
# uncapped, 64 MiB (where fixed costs show), 64 MiB with every answer cut
# after 3 MiB, 64 MiB with one chunk stalled for 2 s, and 64 MiB over 50 ms of
# round trip with 8 connections and with 1: a relay that delays every segment
# both ways and lets each direction carry at most a window of bytes per round
# trip, starting slowly; a table shows curl's one stream against window / RTT.
# Then the program's start against an empty Windows program under Wine, and
# what checking a pinned SHA-256 adds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench
rounds=${BENCH_ROUNDS:-3}
big=536870912
small=67108864
cap=$((20 * 1024 * 1024))
# The relay's round trip and window: one stream carries at most window / RTT.
rtt_ms=50
window=$((1024 * 1024))

mkdir -p "$bench/out"
echo "== building"
flock "$root/build/tools.lock" "$root/scripts/build.sh" tools update_server >/dev/null
"$root/scripts/build.sh" tools delay_relay >/dev/null
"$root/scripts/build.sh" tools download_bench >/dev/null
"$root/scripts/build.sh" tools hash_bench >/dev/null
# Benchmark mode runs no installer, so whose installers the program would
# run does not matter here: the caller's setting, or a stand-in.
TRUSTED_PUBLISHERS=${TRUSTED_PUBLISHERS:-"subject:CN=Benchmark, O=Corvane"} \
    "$root/scripts/build.sh" windows CorvaneOnlineSetup >/dev/null
# Another build's engine and program may stand in (BENCH_ENGINE, BENCH_EXE),
# to set them against this one's with the same tools and server.
engine=${BENCH_ENGINE:-$root/build/tools/tests/bench/download_bench}
hasher=$root/build/tools/tests/bench/hash_bench
relay=$root/build/tools/tests/server/delay_relay
exe=${BENCH_EXE:-$root/build/windows/CorvaneOnlineSetup.exe}

# The served files: random bytes, made once, and their SHA-256.
mkdir -p "$bench/static"
declare -A expected
for size in $big $small; do
    served=$bench/static/bench-$size.bin
    [ "$(stat -c %s "$served" 2>/dev/null || echo 0)" = "$size" ] || head -c "$size" /dev/urandom > "$served"
    expected[$size]=$(sha256sum "$served" | cut -d' ' -f1)
done

# An empty Windows program: what starting any program under Wine costs.
empty=$bench/empty.exe
if [ ! -f "$empty" ]; then
    printf 'int main() { return 0; }\n' > "$bench/empty.c"
    x86_64-w64-mingw32-gcc -O2 -s -o "$empty" "$bench/empty.c"
fi

server_state=$bench/server
relay_state=$bench/relay
"$root/scripts/test-certs.sh" "$server_state/certs"
ca=$server_state/certs/ca.pem
echo "== starting Wine (prefix in build/bench/wine-prefix)"
"$root/scripts/wine-session.sh" start "$bench" "$ca"
relay_pid=
stop_relay() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null || true
    relay_pid=
}
cleanup() {
    stop_relay
    "$root/scripts/test-server.sh" stop "$server_state" || true
    "$root/scripts/wine-session.sh" stop "$bench" || true
    rm -rf "$bench/out"
}
trap cleanup EXIT

wine_env() {
    build=$bench
    # shellcheck source=wine-env.sh
    . "$root/scripts/wine-env.sh"
}

# Runs a command; prints "seconds peak_kib" of the whole process, or fails.
timed() {
    local started ended
    started=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$bench/time.txt" "$@" >"$bench/out/stdout.txt" 2>/dev/null || return 1
    ended=$(date +%s%N)
    echo "$(echo "($ended - $started) / 1000000000" | bc -l) $(tail -1 "$bench/time.txt")"
}

# "verified" when the file holds exactly the served bytes of `size`, else "FAILED".
check_bytes() {
    if [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "${expected[$2]}" ]; then
        echo verified
    else
        echo FAILED
    fi
    rm -f "$1"
}

# A control request to the server (reset, rule?…, connections); its answer on stdout.
control() {
    curl -sS --fail --cacert "$ca" "https://localhost:$(cat "$server_state/port")/_control/$1"
}

# Starts the relay in front of the server's port $1 with a round trip of $2
# ms; its port goes to relay_port.
start_relay() {
    rm -f "$relay_state.port"
    "$relay" --to "$1" --rtt-ms "$2" --window "$window" --port-file "$relay_state.port" </dev/null >/dev/null &
    relay_pid=$!
    for _ in $(seq 100); do [ -f "$relay_state.port" ] && break; sleep 0.05; done
    relay_port=$(cat "$relay_state.port")
}

# Each prints "seconds internal_seconds peak_kib": internal is "-" where the
# tool reports none. Arguments: url, connections, output file.
run_engine() {
    local figures
    figures=$(timed "$engine" --url "$1" --connections "$2" --ca "$ca" --out "$3" --keep 1) || return 1
    # seconds=S bytes=B peak_rss_kib=K
    local line
    line=$(cat "$bench/out/stdout.txt")
    set -- ${line//=/ } $figures
    echo "${7} ${2} ${8}"
}

run_exe() {
    local report=$bench/out/report.txt figures
    rm -f "$report"
    figures=$(wine_env && timed wine "$exe" --benchmark "$(winepath -w "$report")" --url "$1" --connections "$2" \
        --keep-download "$(winepath -w "$3")") || return 1
    grep -q '^seconds: ' "$report" || { echo "exe: $(cat "$report")" >&2; return 1; }
    set -- $figures
    echo "$1 $(sed -n 's/^seconds: //p' "$report") $2"
}

run_aria2c() {
    local figures
    figures=$(timed aria2c -x"$2" -s"$2" -k8M --ca-certificate="$ca" --allow-overwrite=true --file-allocation=none \
        --console-log-level=error --summary-interval=0 -d "$(dirname "$3")" -o "$(basename "$3")" "$1") || return 1
    set -- $figures
    echo "$1 - $2"
}

# wget2 over HTTP/1.1, a connection per range like the other rows (over
# HTTP/2 it would carry every range on one connection), with nothing that
# reaches beyond loopback (OCSP) or reads the user's files. wget2 1.99.1
# starts as many threads as it has files when it begins, one here, so its
# ranges come one after another, each over a new connection: its row is
# labelled so. It fetches a broken-off range again from its start, without
# end: a run is stopped after wget2_limit seconds and counts as failed.
wget2_limit=60
run_wget2() {
    local figures
    figures=$(timed timeout "$wget2_limit" wget2 --no-config --no-http2 --no-ocsp --no-ocsp-stapling --no-hsts \
        --no-netrc --no-xattr --no-robots --no-metalink --max-threads="$2" --chunk-size=8M --ca-certificate="$ca" \
        -q -O "$3" "$1") || return 1
    set -- $figures
    echo "$1 - $2"
}

run_curl() {
    local figures
    figures=$(timed curl -sS --fail --cacert "$ca" -o "$3" "$1") || return 1
    set -- $figures
    echo "$1 - $2"
}

tools=(engine exe aria2c wget2 curl)
tool_label() {
    case $1 in
    engine) echo "engine (libcurl, native)" ;;
    exe) echo "CorvaneOnlineSetup (Wine)" ;;
    aria2c) echo "aria2c -x N -s N -k8M" ;;
    wget2) echo "wget2 8M chunks in turn" ;;
    curl) echo "curl (1 connection)" ;;
    esac
}

# One case: name, size, connections, server rate (0: none), "relay" or
# "direct", then the server rules for every run.
run_case() {
    local name=$1 size=$2 connections=$3 rate=$4 path=$5
    shift 5
    local rate_args=()
    [ "$rate" != 0 ] && rate_args=(--rate "$rate")
    "$root/scripts/test-server.sh" start "$server_state" --static-dir "$bench/static" "${rate_args[@]}"
    local port
    port=$(cat "$server_state/port")
    if [ "$path" = relay ]; then
        start_relay "$port" "$rtt_ms"
        port=$relay_port
    fi
    local url="https://localhost:$port/static/bench-$size.bin"
    echo "== $name: $url, $rounds rounds" >&2
    for round in $(seq 0 $((rounds - 1))); do
        for i in $(seq 0 $((${#tools[@]} - 1))); do
            local tool=${tools[$(((i + round) % ${#tools[@]}))]}
            control reset >/dev/null
            for rule in "$@"; do control "rule?$rule" >/dev/null; done
            local out=$bench/out/$tool.bin figures
            rm -f "$out"
            if figures=$("run_$tool" "$url" "$connections" "$out"); then
                echo "$name $tool $figures $(check_bytes "$out" "$size") $(control connections)"
            else
                rm -f "$out"
                echo "$name $tool - - - FAILED -"
            fi
        done
    done
    stop_relay
    "$root/scripts/test-server.sh" stop "$server_state"
}

# Median and range of the numbers on stdin: "median min max" (three decimals).
summary() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "- - -"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

# Field `field` of the verified result lines of case $1 and tool $2.
verified() {
    awk -v c="$1" -v t="$2" -v f="$3" '$1 == c && $2 == t && $6 == "verified" && $f != "-" { print $f }' "$results"
}

# The table of one case from its result lines. limit: the best time the cap
# allows, or 0; plain: the case without the fault, whose median each row is
# set against ("vs plain"), or -.
table() {
    local name=$1 title=$2 size=$3 limit=$4 plain=$5
    local aria
    aria=$(verified "$name" aria2c 3 | summary | cut -d' ' -f1)
    echo
    echo "$title"
    local format='%-26s %7s %12s %7s %9s %8s %8s %8s %6s %8s %11s\n'
    # shellcheck disable=SC2059
    printf "$format" tool median "min-max" MB/s "vs aria2c" "vs limit" "vs plain" internal conns "RSS MiB" bytes
    for tool in "${tools[@]}"; do
        local ok runs internal rss median low high conns
        runs=$(awk -v c="$name" -v t="$tool" '$1 == c && $2 == t' "$results" | wc -l)
        ok=$(verified "$name" "$tool" 3 | wc -l)
        read -r median low high <<< "$(verified "$name" "$tool" 3 | summary)"
        internal=$(verified "$name" "$tool" 4 | summary | cut -d' ' -f1)
        rss=$(verified "$name" "$tool" 5 | awk '{ print $1 / 1024 }' | summary | cut -d' ' -f3)
        conns=$(verified "$name" "$tool" 7 | summary | awk '$1 == "-" { print "-"; next }
            { printf ($2 == $3 ? "%d\n" : "%d-%d\n"), $2, $3 }')
        local verdict="verified $ok/$runs"
        [ "$ok" = "$runs" ] || verdict="FAILED $((runs - ok))/$runs"
        if [ "$median" = - ]; then
            # shellcheck disable=SC2059
            printf "$format" "$(tool_label "$tool")" - - - - - - - - - "$verdict"
            continue
        fi
        local vs_aria=- vs_limit=- vs_plain=- plain_median=-
        [ -n "$aria" ] && [ "$aria" != - ] && vs_aria=$(printf '%.2fx' "$(echo "$aria / $median" | bc -l)")
        [ "$limit" != 0 ] && vs_limit=$(printf '%.0f%%' "$(echo "100 * $limit / $median" | bc -l)")
        [ "$plain" != - ] && plain_median=$(verified "$plain" "$tool" 3 | summary | cut -d' ' -f1)
        [ "$plain_median" != - ] && vs_plain=$(printf '%.2fx' "$(echo "$median / $plain_median" | bc -l)")
        # shellcheck disable=SC2059
        printf "$format" "$(tool_label "$tool")" "$(printf '%.2f' "$median")" "$(printf '%.2f-%.2f' "$low" "$high")" \
            "$(printf '%.1f' "$(echo "$size / 1000000 / $median" | bc -l)")" "$vs_aria" "$vs_limit" "$vs_plain" \
            "$internal" "$conns" "$(printf '%.1f' "$rss")" "$verdict"
    done
}

results=$bench/results.txt
: > "$results"
limit=$(echo "$big / (8 * $cap)" | bc -l)
cut_rule="path=/static/bench-$small.bin&drop_after=3145728"
stall_rule="path=/static/bench-$small.bin&range_from=8388608&times=1&stall_after=1048576&stall_ms=2000"
slow_rule="path=/static/bench-$small.bin&range_from=8388608&times=1&rate=2097152"
run_case capped $big 8 $cap direct >> "$results"
run_case uncapped $big 8 0 direct >> "$results"
run_case small $small 8 0 direct >> "$results"
run_case cut3 $small 8 0 direct "$cut_rule" >> "$results"
run_case stall $small 8 0 direct "$stall_rule" >> "$results"
run_case slow $small 8 0 direct "$slow_rule" >> "$results"
run_case rtt8 $small 8 0 relay >> "$results"
run_case rtt1 $small 1 0 relay >> "$results"

{
    echo "Whole-process seconds, median of $rounds rounds (min-max); vs plain: against the same row without the"
    echo "fault, in (c); internal: the program's own download figure; conns: the connections the server saw it open"
    echo "(min-max over the runs); RSS: the highest peak resident memory of the verified runs."
    table capped "(a) 512 MiB, every connection capped at 20 MiB/s; the limit of 8 connections is $(printf '%.2f' "$limit") s" $big "$limit" -
    table uncapped "(b) 512 MiB, no cap" $big 0 -
    table small "(c) 64 MiB, no cap" $small 0 -
    table cut3 "(d) 64 MiB, every answer cut after 3 MiB" $small 0 small
    table stall "(e) 64 MiB, one chunk stalls for 2 s after its first MiB" $small 0 small
    table slow "(j) 64 MiB, one chunk served slowly: the chunk at 8 MiB at 2 MiB/s" $small 0 small
    table rtt8 "(f) 64 MiB over $rtt_ms ms of round trip and a $((window / 1024)) KiB window, 8 connections" $small 0 -
    table rtt1 "(g) 64 MiB over $rtt_ms ms of round trip and a $((window / 1024)) KiB window, 1 connection" $small 0 -
} | tee "$bench/tables.txt"


# Start-up: an empty Windows program against ours with nothing to fetch (an
# address that refuses at once), whole process, same rounds.
: > "$bench/startup.txt"
for round in $(seq "$rounds"); do
    echo "empty $(wine_env && timed wine "$empty")" >> "$bench/startup.txt"
    echo "setup $(wine_env && timed wine "$exe" --benchmark "$(winepath -w "$bench/out/startup-report.txt")" \
        --url https://localhost:1/none.exe)" >> "$bench/startup.txt"
done
echo
echo "(h) start-up under Wine, whole process, median of $rounds (min-max), peak RSS"
for program in empty setup; do
    read -r median low high <<< "$(awk -v p=$program '$1 == p { print $2 }' "$bench/startup.txt" | summary)"
    rss=$(awk -v p=$program '$1 == p { print $3 / 1024 }' "$bench/startup.txt" | summary | cut -d' ' -f3)
    printf '%-40s %8.2f s (%.2f-%.2f) %8.1f MiB\n' \
        "$([ $program = empty ] && echo "empty program" || echo "CorvaneOnlineSetup --benchmark, refused")" \
        "$median" "$low" "$high" "$rss"
done

# The pin check runs after the download, over the whole file in order: the 8
# connections write their ranges out of order, so hashing as they write would
# have to hold back every range until the ones before it arrived.
served=$bench/static/bench-$big.bin
hashed=$("$hasher" "$served")
case $hashed in seconds=*) ;; *) echo "hash_bench: $hashed" >&2; exit 1 ;; esac
set -- ${hashed//=/ }
hash_seconds=$2 digest=$6
engine_seconds=$(verified uncapped engine 3 | summary | cut -d' ' -f1)
echo
echo "(i) the pin check: SHA-256 of the 512 MiB file in one sequential read"
printf '%-30s %9.2f s %9.1f MB/s   %.0f%% of the uncapped engine download (%.2f s)\n' "sha256 (ours, native)" \
    "$hash_seconds" "$(echo "$big / 1000000 / $hash_seconds" | bc -l)" \
    "$(echo "100 * $hash_seconds / $engine_seconds" | bc -l)" "$engine_seconds"
[ "$digest" = "${expected[$big]}" ] && echo "digest agrees with sha256sum" || { echo "digest differs from sha256sum" >&2; exit 1; }
echo "bytes verified: every row's downloads were checked against the served file's SHA-256"

# The relay against what it models: one stream carries at most a window per
# round trip, so curl's rate over it should fall as window / RTT does
# (somewhat below it: slow start and the handshakes come first).
"$root/scripts/test-server.sh" start "$server_state" --static-dir "$bench/static"
echo
echo "(k) the relay: curl's one stream of 64 MiB through a $((window / 1024)) KiB window, median of $rounds"
printf '%-8s %9s %9s %14s %9s %11s\n' RTT seconds MB/s "window / RTT" "of that" bytes
for rtt in 10 25 "$rtt_ms"; do
    start_relay "$(cat "$server_state/port")" "$rtt"
    port=$relay_port
    : > "$bench/relay.txt"
    for round in $(seq "$rounds"); do
        figures=$(run_curl "https://localhost:$port/static/bench-$small.bin" 1 "$bench/out/relay.bin") || figures="- - -"
        echo "$figures $(check_bytes "$bench/out/relay.bin" $small)" >> "$bench/relay.txt"
    done
    stop_relay
    read -r median _ _ <<< "$(awk '$4 == "verified" { print $1 }' "$bench/relay.txt" | summary)"
    verdict="verified $(grep -c verified "$bench/relay.txt")/$rounds"
    grep -q FAILED "$bench/relay.txt" && verdict="FAILED $(grep -c FAILED "$bench/relay.txt")/$rounds"
    model=$(echo "$window * 1000 / $rtt / 1000000" | bc -l)
    if [ "$median" = - ]; then
        printf '%-8s %9s %9s %14.1f %9s %11s\n' "$rtt ms" - - "$model" - "$verdict"
        continue
    fi
    rate=$(echo "$small / 1000000 / $median" | bc -l)
    printf '%-8s %9.2f %9.1f %14.1f %8.0f%% %11s\n' "$rtt ms" "$median" "$rate" "$model" \
        "$(echo "100 * $rate / $model" | bc -l)" "$verdict"
done
"$root/scripts/test-server.sh" stop "$server_state"
