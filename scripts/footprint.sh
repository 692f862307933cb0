#!/usr/bin/env bash
# Measures the notifier as a newcomer would run it: the simulator and the
# notifier under Xvfb. Last line:
#   startup_ms=<n> rss_mb=<x> pss_mb=<x> idle_cpu_pct=<x> pss_hidden_mb=<x>
#   rss_hidden_mb=<x> analysed_ms=<n> pss_hidden_profiles_mb=<x> profile_check_ms=<n>
# startup_ms: from the start until the simulator has served the stream page
#             the notifier was sent to (after the redirect);
# rss_mb / pss_mb: summed over the notifier and all its browser processes,
#             with the stream page shown;
# idle_cpu_pct: their CPU time over 60 s of idling, in percent of one core;
# pss_hidden_mb / rss_hidden_mb: the same sums with the window hidden in the
#             tray (double-click on the tray icon), after the first refresh
#             and its analysis while hidden;
# analysed_ms: from the start until the first stream page has finished
#             loading, seen as the favicon request that follows the load's
#             end; its analysis takes a few milliseconds more;
# pss_hidden_profiles_mb: PSS still hidden, once four watch profiles on the
#             simulator (written to profiles.json while it runs) have each
#             been checked at least once;
# profile_check_ms: the median time of one profile check, load to decision.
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
source tests/support/shell.sh
pids=()
cleanup() { stop_started; }
trap cleanup EXIT

"$KW_BIN/kwsimulator" --https-port "$KW_HTTPS" --http-port "$KW_HTTP" >"$KW_OUT/sim.out" 2>"$KW_OUT/sim.log" &
pids+=($!)
for _ in $(seq 100); do grep -q "^ready" "$KW_OUT/sim.out" 2>/dev/null && break; sleep 0.1; done

# Requests the simulator has served for a path (one curl, no pipeline: the
# polling must not slow down the start it measures).
served() {
    local state re="\"$1\":\\{[^}]*\"count\":([0-9]+)"
    state=$(curl -s "http://127.0.0.1:$KW_HTTP/control/state") || true
    [[ $state =~ $re ]] && echo "${BASH_REMATCH[1]}" || echo 0
}
elapsed_ms() { echo $(( ($(date +%s%N) - start) / 1000000 )); }
start=$(date +%s%N)
QT_LOGGING_RULES="$QT_LOGGING_RULES;kw.profiles.info=true" "$KW_BIN/Kwillwatch" 2>"$KW_OUT/notifier.log" &
notifier=$!
pids+=($notifier)
# The stream address and its redirect target make two requests.
until [ "$(served /stream)" -ge 2 ]; do
    kill -0 $notifier 2>/dev/null || { echo "footprint: the notifier ended; see $KW_OUT/notifier.log"; exit 1; }
    [ "$(elapsed_ms)" -gt 60000 ] && { echo "footprint: no stream page after 60 s"; exit 1; }
    sleep 0.02
done
startup_ms=$(elapsed_ms)
until [ "$(served /favicon.ico)" -ge 1 ]; do
    [ "$(elapsed_ms)" -gt 60000 ] && { echo "footprint: the stream page did not finish loading"; exit 1; }
    sleep 0.02
done
analysed_ms=$(elapsed_ms)
sleep 5 # let the page settle

tree() { echo "$1"; for c in $(cat /proc/$1/task/*/children 2>/dev/null); do tree "$c"; done; }
procs=$(tree $notifier)
mem() { for p in $procs; do awk -v k="$1:" "\$1==k {print \$2}" /proc/$p/smaps_rollup 2>/dev/null; done | awk "{s+=\$1} END {printf \"%.1f\", s/1024}"; }
rss=$(mem Rss); pss=$(mem Pss)
ticks() { for p in $procs; do awk "{print \$14+\$15}" /proc/$p/stat 2>/dev/null; done | awk "{s+=\$1} END {print s+0}"; }
t0=$(ticks); sleep "$KW_IDLE"; t1=$(ticks)
hz=$(getconf CLK_TCK)
cpu=$(awk -v a=$t0 -v b=$t1 -v hz=$hz -v s=$KW_IDLE "BEGIN {printf \"%.2f\", (b-a)/hz/s*100}")
describe() { echo "$(echo $procs | wc -w) ($(for p in $procs; do tr "\0" " " </proc/$p/cmdline | cut -c1-60; echo; done | sed "s|.*/||" | cut -d" " -f1,2 | sort | uniq -c | tr "\n" ";"))"; }
shown_desc=$(describe)

# Hidden in the tray as the user hides it: a tray, and a double-click on the
# notifier'"'"'s icon there, which hides the window.
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
shown() { for w in $(xdotool search --onlyvisible --pid $notifier 2>/dev/null); do xdotool getwindowname $w; done | grep "^Kwillwatch v" >/dev/null; }
trayicon() {
    for w in $(xdotool search --onlyvisible --pid $notifier 2>/dev/null); do
        [ "$(xdotool getwindowname $w)" = Kwillwatch ] && { echo $w; return; }
    done
    return 0
}
icon=
for _ in $(seq 100); do
    icon=$(trayicon)
    [ -n "$icon" ] && break
    sleep 0.1
done
[ -n "$icon" ] || { echo "footprint: no tray icon"; exit 1; }
sleep 1 # docked
xdotool mousemove --window "$icon" 11 11 click --repeat 2 --delay 100 1
for _ in $(seq 50); do shown || break; sleep 0.1; done
shown && { echo "footprint: the window stays shown"; exit 1; }
# One refresh and its analysis while hidden; then the state that lasts until the next one.
loads=$(served /stream)
hidden_at=$(date +%s)
until [ "$(served /stream)" -ge $((loads + 2)) ]; do
    [ $(( $(date +%s) - hidden_at )) -gt 180 ] && { echo "footprint: no refresh while hidden"; exit 1; }
    sleep 0.5
done
sleep 5
procs=$(tree $notifier)
rss_hidden=$(mem Rss); pss_hidden=$(mem Pss)

# Four profiles, written as a hand edit would be; each is checked a few
# seconds later, then every minute.
settings="$KW_OUT/config/Tavrel/Tavrel Kwill"
site="https://127.0.0.1:$KW_HTTPS"
title="{\"label\": \"Unread\", \"kind\": \"title\", \"expression\": \"\\\\((\\\\d+)\\\\)\"}"
badge="{\"label\": \"Badge\", \"kind\": \"text\", \"expression\": \"#unread\"}"
rows="{\"label\": \"Rows\", \"kind\": \"count\", \"expression\": \"tr.unread\"}"
status="{\"label\": \"Status\", \"kind\": \"text\", \"expression\": \"#status\"}"
profile() { echo "{\"name\": \"$1\", \"address\": \"$site$2\", \"interval\": 1, \"readings\": [$3]}"; }
cat >"$settings/profiles.json.new" <<JSON
{"format": 1, "profiles": [
 $(profile "Inbox title" /inbox "$title"), $(profile "Inbox badge" "/inbox?b" "$badge"),
 $(profile "Inbox rows" "/inbox?r" "$rows"), $(profile "Order" /order "$status")]}
JSON
mv "$settings/profiles.json.new" "$settings/profiles.json"
checks_at=$(date +%s)
until [ "$(grep -c "profile check" "$KW_OUT/notifier.log")" -ge 4 ]; do
    [ $(( $(date +%s) - checks_at )) -gt 120 ] && { echo "footprint: the profiles were not checked"; exit 1; }
    sleep 0.5
done
sleep 3
procs=$(tree $notifier)
pss_profiles=$(mem Pss)
check_ms=$(grep "profile check" "$KW_OUT/notifier.log" | awk "{print \$(NF-1)}" | sort -n | awk "{v[NR]=\$1} END {print v[int((NR+1)/2)]}")
echo "footprint: processes: $shown_desc"
echo "footprint: processes hidden: $(describe)"
echo "startup_ms=$startup_ms rss_mb=$rss pss_mb=$pss idle_cpu_pct=$cpu pss_hidden_mb=$pss_hidden rss_hidden_mb=$rss_hidden analysed_ms=$analysed_ms pss_hidden_profiles_mb=$pss_profiles profile_check_ms=$check_ms"
'
