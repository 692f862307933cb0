#!/usr/bin/env bash
# Measures the notifier as a newcomer would run it: the simulator and the
# notifier under Xvfb. Last line:
#   startup_ms=<n> rss_mb=<x> pss_mb=<x> idle_cpu_pct=<x>
# startup_ms: from the start until the simulator has served the stream page
#             the notifier was sent to (after the redirect);
# rss_mb / pss_mb: summed over the notifier and all its browser processes,
#             with the stream page shown;
# idle_cpu_pct: their CPU time over 60 s of idling, in percent of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
scripts/demo-build.sh
build=${KW_DEMO_BUILD_DIR:-build-demo}
https_port=${KW_DEMO_HTTPS_PORT:-47443}
http_port=${KW_DEMO_HTTP_PORT:-47080}
idle=${KW_IDLE_SECONDS:-60}
out="$root/out/footprint"
rm -rf "$out" && mkdir -p "$out/config" "$out/runtime" && chmod 700 "$out/runtime"

source scripts/simulator-env.sh
exec env KW_OUT="$out" KW_BIN="$build/bin" KW_HTTPS="$https_port" KW_HTTP="$http_port" KW_IDLE="$idle" \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -euo pipefail
export XDG_CONFIG_HOME="$KW_OUT/config" XDG_RUNTIME_DIR="$KW_OUT/runtime"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

"$KW_BIN/kwsimulator" --https-port "$KW_HTTPS" --http-port "$KW_HTTP" >"$KW_OUT/sim.out" 2>"$KW_OUT/sim.log" &
pids+=($!)
for _ in $(seq 100); do grep -q "^ready" "$KW_OUT/sim.out" 2>/dev/null && break; sleep 0.1; done

served() { curl -s "http://127.0.0.1:$KW_HTTP/control/state" | grep -o "\"/stream\":{[^}]*}" | grep -o "\"count\":[0-9]*" | grep -o "[0-9]*$" || echo 0; }
start=$(date +%s%N)
"$KW_BIN/Kwillwatch" 2>"$KW_OUT/notifier.log" &
notifier=$!
pids+=($notifier)
# The stream address and its redirect target make two requests.
until [ "$(served)" -ge 2 ]; do
    kill -0 $notifier 2>/dev/null || { echo "footprint: the notifier ended; see $KW_OUT/notifier.log"; exit 1; }
    [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 60000 ] && { echo "footprint: no stream page after 60 s"; exit 1; }
    sleep 0.02
done
startup_ms=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 5 # let the page settle

tree() { echo "$1"; for c in $(cat /proc/$1/task/*/children 2>/dev/null); do tree "$c"; done; }
procs=$(tree $notifier)
mem() { for p in $procs; do awk -v k="$1:" "\$1==k {print \$2}" /proc/$p/smaps_rollup 2>/dev/null; done | awk "{s+=\$1} END {printf \"%.1f\", s/1024}"; }
rss=$(mem Rss); pss=$(mem Pss)
ticks() { for p in $procs; do awk "{print \$14+\$15}" /proc/$p/stat 2>/dev/null; done | awk "{s+=\$1} END {print s+0}"; }
t0=$(ticks); sleep "$KW_IDLE"; t1=$(ticks)
hz=$(getconf CLK_TCK)
cpu=$(awk -v a=$t0 -v b=$t1 -v hz=$hz -v s=$KW_IDLE "BEGIN {printf \"%.2f\", (b-a)/hz/s*100}")
echo "footprint: processes: $(echo $procs | wc -w) ($(for p in $procs; do tr "\0" " " </proc/$p/cmdline | cut -c1-60; echo; done | sed "s|.*/||" | cut -d" " -f1,2 | sort | uniq -c | tr "\n" ";"))"
echo "startup_ms=$startup_ms rss_mb=$rss pss_mb=$pss idle_cpu_pct=$cpu"
'
