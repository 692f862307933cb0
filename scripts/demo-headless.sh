#!/usr/bin/env bash
# The headless half of the demo, run inside Xvfb by scripts/demo.sh: a tray,
# a notification service on a private session bus, the notifier, and
# screenshots while alerts arrive.
set -euo pipefail
if [ -z "${KW_DEMO_BUS:-}" ]; then
    exec env KW_DEMO_BUS=1 dbus-run-session -- "$0" "$@"
fi
out=$KW_DEMO_OUT
bin=$KW_DEMO_BIN
seconds=$KW_DEMO_SECONDS

source "$(dirname "$0")/../tests/support/shell.sh"
pids=()
cleanup() { stop_started; }
trap cleanup EXIT

# Every notification the notifier sends passes here, for the summary below.
dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
    >"$out/notifications.log" 2>/dev/null &
pids+=($!)
dunst >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
done

"$bin/Kwillwatch" 2>"$out/notifier.log" &
notifier=$!
pids+=($notifier)

# The inbox's first check (a few seconds after the start) is its baseline;
# a new unread message later makes the next check alert.
(sleep 20; curl -s "http://127.0.0.1:$KW_DEMO_HTTP_PORT/control?unread=5" >/dev/null) &
pids+=($!)

shots=()
step=$(( seconds / 4 > 10 ? seconds / 4 : 10 ))
elapsed=0
sleep 10
while :; do
    kill -0 "$notifier" 2>/dev/null || { echo "demo: the notifier ended early; see $out/notifier.log"; exit 1; }
    shot="$out/screenshot-$(printf '%03d' "$elapsed").png"
    import -window root "$shot"
    shots+=("$shot")
    [ "$elapsed" -ge "$seconds" ] && break
    sleep "$step"
    elapsed=$((elapsed + step))
done

echo "demo: screenshots:"
printf '  %s\n' "${shots[@]}"
echo "demo: stream pages served: $(grep -c ' /stream' "$out/simulator.log" || true)"
echo "demo: alerts that arrived (title: text):"
# Notify's arguments: app name, replaced id, icon, summary, body, ...
awk '/member=Notify/ {n=0; next} /^   string "/ {n++; s=$0; sub(/^   string "/, "", s); sub(/"$/, "", s);
     if (n==3) title=s; if (n==4) print "  " title ": " s}' "$out/notifications.log"
