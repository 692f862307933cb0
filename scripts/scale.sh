#!/usr/bin/env bash
# Many watch profiles at once: N profiles, each checked every minute, on the
# simulator's inbox and order pages beside the stream, for a few minutes.
# Usage: scale.sh N. Last line:
#   profiles=<N> checks=<n> due=<n> check_ms_median=<n> check_ms_p90=<n>
#   cpu_pct=<x> rss_mb=<x> uss_mb=<x>
# checks:   profile checks ended within the run;
# due:      checks that fell due within the run: each profile's first one, and
#           one a minute after each check that ended early enough to be done,
#           on time, 10 s before the end; checks >= due means all were on time;
# check_ms: one check, from its start to its decision;
# cpu_pct:  the notifier and all its browser processes, those that ended in
#           between included (their times count in their parent's), in percent
#           of one core, from the end of the first minute to the end;
# rss_mb / uss_mb: the notifier and its browser processes at the end.
# KW_SCALE_SECONDS sets the run's length (300); KW_SCALE_BIN runs the
# programs of another build instead of building.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
n=${1:?usage: scale.sh N}
[[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] || { echo "scale: N must be a number of profiles"; exit 1; }
if [ -z "${KW_SCALE_BIN:-}" ]; then
    scripts/setup.sh
    scripts/demo-build.sh
fi
bin=${KW_SCALE_BIN:-$root/${KW_DEMO_BUILD_DIR:-build-demo}/bin}
https_port=${KW_DEMO_HTTPS_PORT:-47443}
http_port=${KW_DEMO_HTTP_PORT:-47080}
seconds=${KW_SCALE_SECONDS:-300}
out="$root/out/scale"
rm -rf "$out" && mkdir -p "$out/config" "$out/runtime" && chmod 700 "$out/runtime"

# Half the profiles read the inbox title's number, half the order's status;
# every profile has an address of its own, so every check is a load.
settings="$out/config/Tavrel/Tavrel Kwill"
mkdir -p "$settings"
site="https://127.0.0.1:$https_port"
{
    echo '{"format": 1, "profiles": ['
    for i in $(seq "$n"); do
        if [ $((i % 2)) -eq 1 ]; then
            reading='{"label": "Unread", "kind": "title", "expression": "\\((\\d+)\\)"}'
            address="$site/inbox?p=$i"
        else
            reading='{"label": "Status", "kind": "text", "expression": "#status"}'
            address="$site/order?p=$i"
        fi
        sep=,
        [ "$i" -eq "$n" ] && sep=
        echo " {\"name\": \"P$i\", \"address\": \"$address\", \"interval\": 1, \"wait\": 10, \"readings\": [$reading]}$sep"
    done
    echo ']}'
} >"$settings/profiles.json"

source scripts/simulator-env.sh
exec env KW_OUT="$out" KW_BIN="$bin" KW_HTTPS="$https_port" KW_HTTP="$http_port" KW_SECONDS="$seconds" KW_N="$n" \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -euo pipefail
export XDG_CONFIG_HOME="$KW_OUT/config" XDG_RUNTIME_DIR="$KW_OUT/runtime"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

"$KW_BIN/kwsimulator" --https-port "$KW_HTTPS" --http-port "$KW_HTTP" >"$KW_OUT/sim.out" 2>"$KW_OUT/sim.log" &
pids+=($!)
for _ in $(seq 100); do grep -q "^ready" "$KW_OUT/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q "^ready" "$KW_OUT/sim.out" || { echo "scale: the simulator did not start"; exit 1; }

# Each check logs its end with the seconds since the start.
QT_MESSAGE_PATTERN="%{time process} %{message}" \
    QT_LOGGING_RULES="$QT_LOGGING_RULES;kw.profiles.info=true" "$KW_BIN/Kwillwatch" 2>"$KW_OUT/notifier.log" &
notifier=$!
pids+=($notifier)
started=$(date +%s%N)
elapsed() { echo $(( ($(date +%s%N) - started) / 1000000000 )); }

descendants() { for c in $(cat /proc/$1/task/*/children 2>/dev/null); do echo "$c"; descendants "$c"; done; }
# utime, stime and the times of the children it has reaped.
ticks() {
    for p in $notifier $(descendants $notifier); do
        awk "{print \$14+\$15+\$16+\$17}" /proc/$p/stat 2>/dev/null
    done | awk "{s+=\$1} END {print s+0}"
}
mem() {
    for p in $notifier $(descendants $notifier); do
        awk "\$1==\"Rss:\" {r=\$2} \$1==\"Private_Clean:\" || \$1==\"Private_Dirty:\" {u+=\$2} END {print r+0, u+0}" \
            /proc/$p/smaps_rollup 2>/dev/null
    done | awk "{r+=\$1; u+=\$2} END {printf \"%.1f %.1f\", r/1024, u/1024}"
}
alive() { kill -0 $notifier 2>/dev/null || { echo "scale: the notifier ended; see $KW_OUT/notifier.log"; exit 1; }; }

hz=$(getconf CLK_TCK)
warm=60
[ "$KW_SECONDS" -le $((warm + 10)) ] && warm=$((KW_SECONDS / 2))
until [ "$(elapsed)" -ge $warm ]; do alive; sleep 1; done
t0=$(ticks); w0=$(date +%s%N)
until [ "$(elapsed)" -ge "$KW_SECONDS" ]; do alive; sleep 1; done
t1=$(ticks); w1=$(date +%s%N)
read -r rss uss <<<"$(mem)"
cpu=$(awk -v a=$t0 -v b=$t1 -v hz=$hz -v ns=$((w1 - w0)) "BEGIN {printf \"%.1f\", (b-a)/hz/(ns/1e9)*100}")

# "<seconds> profile check <name> <ms> ms"
grep " profile check " "$KW_OUT/notifier.log" >"$KW_OUT/checks.txt" || true
awk -v n=$KW_N -v end=$KW_SECONDS "
    \$1 + 0 <= end { checks++; if (\$1 + 60 + 10 <= end) due++ }
    END { print checks + 0, due + n }" "$KW_OUT/checks.txt" >"$KW_OUT/summary.txt"
awk -v end=$KW_SECONDS "\$1 + 0 <= end {print \$(NF-1)}" "$KW_OUT/checks.txt" | sort -n |
    awk "{v[NR] = \$1} END {print NR ? v[int((NR + 1) / 2)] : 0, NR ? v[int((NR * 9 + 9) / 10)] : 0}" >>"$KW_OUT/summary.txt"
read -r checks due median p90 <<<"$(tr "\n" " " <"$KW_OUT/summary.txt")"
echo "profiles=$KW_N checks=$checks due=$due check_ms_median=$median check_ms_p90=$p90 cpu_pct=$cpu rss_mb=$rss uss_mb=$uss"
'
