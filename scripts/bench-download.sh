#!/usr/bin/env bash
# Download benchmark of the updater: a signed file of MB megabytes (default 100)
# served from loopback, fetched by the updater's window (download, signature
# check, install) and by curl in the same run.
# verify_s: from the last byte received to the signature's verdict.
# Last line: mb=<n> relayne_s=<x> curl_s=<x> ratio=<x> peak_rss_mb=<x> verify_s=<x>
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
mb=${MB:-100}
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

start=$(date +%s.%N)
curl -sf -o "$work/curl.out" "$url"
curl_s=$(echo "$(date +%s.%N) - $start" | bc -l)

out=$(XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
      "$bench" update "$url" "$work/target/kwn" "$work/pki/trusted-ca.pem" $((mb + 16)))
echo "$out"
relayne_s=$(sed -n 's/.*relayne_s=\([0-9.]*\).*/\1/p' <<<"$out")
rss=$(sed -n 's/.*peak_rss_mb=\([0-9.]*\).*/\1/p' <<<"$out")
verify_s=$(sed -n 's/.*verify_s=\([0-9.]*\).*/\1/p' <<<"$out")
cmp -s "$work/curl.out" "$work/target/kwn" || { echo "installed file differs" >&2; exit 1; }
ratio=$(echo "$relayne_s / $curl_s" | bc -l)
printf 'mb=%s relayne_s=%.3f curl_s=%.3f ratio=%.2f peak_rss_mb=%s verify_s=%s\n' \
    "$mb" "$relayne_s" "$curl_s" "$ratio" "$rss" "$verify_s"
