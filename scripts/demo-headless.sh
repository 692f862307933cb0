#!/usr/bin/env bash
# The headless half of the demo, run inside Xvfb by scripts/demo.sh: a tray,
# a notification service, the notifier, and screenshots while alerts arrive.
set -euo pipefail
out=$KW_DEMO_OUT
bin=$KW_DEMO_BIN
seconds=$KW_DEMO_SECONDS

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
"$bin/Kwillwatch" 2>"$out/notifier.log" &
pids+=($!)
notifier=$!

shots=()
step=25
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
