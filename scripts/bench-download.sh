#!/usr/bin/env bash
# Download benchmark of the updater: a signed file of MB megabytes (default 100)
# served from loopback, fetched by the updater's window (download, signature
# check, install) and by curl in the same run.
# curl_s: curl's download alone; ratio: relayne_s / curl_s.
# The updater's install ends with its file durable on disk, curl's does not:
# curl_fsync_s is the fsync of curl's file, curl_durable_s the download and
# that fsync, ratio_durable: relayne_s / curl_durable_s.
# curl_nosync_s: the same as curl_s (kept for the tools that read it).
# verify_s: from the last byte received to the signature's verdict.
# RUNS=n (default 1) fetches the same file n times, each run printing its line
# with run=<i>; the last line then gives each figure's median, with runs=<n>.
# Last line: mb=<n> relayne_s=<x> curl_s=<x> ratio=<x> peak_rss_mb=<x> verify_s=<x>
#   curl_nosync_s=<x> curl_fsync_s=<x> curl_durable_s=<x> ratio_durable=<x> [runs=<n>]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
mb=${MB:-100}
runs=${RUNS:-1}
cmake --build "$build" -j2 --target bench_download kwsign >/dev/null
bench=$(find "$build" -name bench_download -type f -perm -u+x | head -1)
kwsign=$(find "$build" -name kwsign -type f -perm -u+x | head -1)

work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

bash "$here/tools/make_pki.sh" "$work/pki"
mkdir -p "$work/www" "$work/runtime" && chmod 700 "$work/runtime"
"$bench" make "$work/unsigned" "$mb"
"$kwsign" --key "$work/pki/publisher.key" --cert "$work/pki/publisher.pem" \
    "$work/unsigned" "$work/www/payload"
rm -f "$work/unsigned"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
url="http://127.0.0.1:$port/payload"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<" $2"; }

lines=()
for run in $(seq "$runs"); do
    rm -rf "$work/curl.out" "$work/target"
    start=$(now)
    curl -sf -o "$work/curl.out" "$url"
    fetched=$(now)
    python3 -c 'import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); os.fsync(fd)' \
        "$work/curl.out"
    synced=$(now)
    curl_nosync_s=$(echo "$fetched - $start" | bc -l)
    curl_fsync_s=$(echo "$synced - $fetched" | bc -l)
    curl_s=$curl_nosync_s
    curl_durable_s=$(echo "$synced - $start" | bc -l)

    out=$(XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
          "$bench" update "$url" "$work/target/kwn" "$work/pki/trusted-ca.pem" $((mb + 16)))
    echo "$out"
    relayne_s=$(field relayne_s "$out")
    rss=$(field peak_rss_mb "$out")
    verify_s=$(field verify_s "$out")
    cmp -s "$work/curl.out" "$work/target/kwn" || { echo "installed file differs" >&2; exit 1; }
    ratio=$(echo "$relayne_s / $curl_s" | bc -l)
    ratio_durable=$(echo "$relayne_s / $curl_durable_s" | bc -l)
    line=$(printf 'mb=%s relayne_s=%.3f curl_s=%.3f ratio=%.2f peak_rss_mb=%s verify_s=%s curl_nosync_s=%.3f curl_fsync_s=%.3f curl_durable_s=%.3f ratio_durable=%.2f' \
        "$mb" "$relayne_s" "$curl_s" "$ratio" "$rss" "$verify_s" "$curl_nosync_s" "$curl_fsync_s" \
        "$curl_durable_s" "$ratio_durable")
    lines+=("$line")
    if [ "$runs" -gt 1 ]; then echo "$line run=$run"; else echo "$line"; fi
done

if [ "$runs" -gt 1 ]; then
    m() {
        local name=$1 values=() l
        for l in "${lines[@]}"; do values+=("$(field "$name" "$l")"); done
        median "${values[@]}"
    }
    printf 'mb=%s relayne_s=%s curl_s=%s ratio=%s peak_rss_mb=%s verify_s=%s curl_nosync_s=%s curl_fsync_s=%s curl_durable_s=%s ratio_durable=%s runs=%s\n' \
        "$mb" "$(m relayne_s)" "$(m curl_s)" "$(m ratio)" "$(m peak_rss_mb)" "$(m verify_s)" \
        "$(m curl_nosync_s)" "$(m curl_fsync_s)" "$(m curl_durable_s)" "$(m ratio_durable)" "$runs"
fi
